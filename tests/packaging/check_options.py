#!/usr/bin/env python3
"""Fails when an option that a program's --help lists is missing from its man page or from one of its shell
completions, or when --help runs an option's description into its name, as help2man would copy it. Each shell is
asked as it asks on Tab, for the words that start with "-" (zsh on a pseudo-terminal, as its completion runs only
in its line editor).

Usage: check_options.py PROGRAM MANPAGE BASH_COMPLETION ZSH_COMPLETION FISH_COMPLETION
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

OPTION = r"-{1,2}[A-Za-z][A-Za-z0-9-]*"


def help_options(program):
    """The options that --help defines: the names in the option column of its option lines, which are indented a
    little; their descriptions' continuation lines are indented much further. Also the option lines whose
    description does not stand two spaces apart from the option and its value, which help2man would run into the
    option's name on the man page."""
    text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True).stdout
    options, run_together = [], []
    for line in text.splitlines():
        match = re.match(r" {1,6}(-\S.*)", line)
        if not match:
            continue
        column = re.split(r"\s{2,}", match.group(1))[0]
        options += [name for name in re.findall(r"(?<![\w-])" + OPTION, column) if name not in options]
        # The column holds option names and value placeholders (FILE, ADDR:PORT, ID|NAME) only.
        if not all(re.fullmatch(r"-.*|[A-Z][A-Z0-9_:|.\[\]]*,?", word) for word in column.split()):
            run_together.append(line.strip())
    return options, run_together


def mentioned(options, text):
    return {name for name in options if re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", text)}


def man_page_options(options, page):
    with open(page, encoding="utf-8") as file:
        text = file.read()
    # Roff writes a minus sign as \- and changes fonts with \fB, \fI, \fR, \fP.
    text = re.sub(r"\\f[BIRP]", "", text.replace("\\-", "-"))
    return mentioned(options, text)


def bash_options(program_name, completion):
    script = r"""
source "$1"
read -r -a registration < <(complete -p "$2")
COMP_WORDS=("$2" -)
COMP_CWORD=1
COMP_LINE="$2 -"
COMP_POINT=${#COMP_LINE}
"${registration[2]}" "$2" - "$2"
printf '%s\n' "${COMPREPLY[@]}"
"""
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", completion, program_name],
                            check=True, capture_output=True, text=True)
    return set(result.stdout.split())


def fish_options(program_name, completion):
    script = 'source $argv[1]; complete -C"$argv[2] -"'
    result = subprocess.run(["fish", "--no-config", "-c", script, completion, program_name], check=True,
                            capture_output=True, text=True)
    return {line.split("\t")[0] for line in result.stdout.splitlines()}


def zsh_options(program_name, completion):
    # zsh finds a completion function by its file's name (_morvane-mine) in a folder of fpath.
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(completion, os.path.join(folder, "_" + program_name))
        probe = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zsh_complete.zsh")
        result = subprocess.run(["zsh", "-f", probe, folder, program_name + " -"], check=True, capture_output=True,
                                text=True, timeout=60)
    return set(re.findall(r"MATCH:(\S+)", result.stdout))


def main():
    program, page, bash, zsh, fish = sys.argv[1:]
    name = os.path.basename(program)
    options, run_together = help_options(program)
    if "--help" not in options or "--version" not in options:
        sys.exit(f"{name} --help lists no --help or --version: {options}")
    failed = False
    for line in run_together:
        print(f"{name} --help: two spaces or a new line must part the description from the option: {line}",
              file=sys.stderr)
        failed = True
    places = {
        f"the man page {page}": man_page_options(options, page),
        f"the bash completion {bash}": bash_options(name, bash),
        f"the zsh completion {zsh}": zsh_options(name, zsh),
        f"the fish completion {fish}": fish_options(name, fish),
    }
    for place, found in places.items():
        missing = [option for option in options if option not in found]
        if missing:
            print(f"{name}: {place} lacks {' '.join(missing)}", file=sys.stderr)
            failed = True
    if failed:
        sys.exit(1)
    print(f"{name}: {len(options)} options of --help, each in the man page and the three completions")


if __name__ == "__main__":
    main()
