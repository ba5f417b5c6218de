# Completes a command line as an interactive zsh does when Tab is pressed, with the completion functions of a
# folder, and prints what the shell's terminal showed; every candidate the completion system offered is on a line
# of its own after "MATCH:". zsh completes only in its line editor, so the shell runs on a pseudo-terminal.
# Usage: zsh -f zsh_complete.zsh COMPLETION_FOLDER COMMAND_LINE
zmodload zsh/zpty || exit 2
zpty -b probe zsh -f -i
zpty -w probe "PS1=; RPS1=; LISTMAX=100000; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
# Every candidate passes through compadd: note it, then add it as asked.
zpty -w probe 'compadd() { local -a seen; builtin compadd -O seen "$@"; (( $#seen )) && print -rl -- "MATCH:"${^seen}; builtin compadd "$@" }'
# The markers are split in what is typed, so that only the shell's output of them matches.
zpty -w probe 'print -r -- RE""ADY'
zpty -r probe ignored '*READY*'
# Then Ctrl+U, which the line editor reads after the completion (Ctrl+C would stop it), empties the line.
zpty -n -w probe "$2"$'\t\x15'
zpty -w probe 'print -r -- DO""NE'
zpty -r probe shown '*DONE*'
print -r -- "$shown"
zpty -d probe
