# What Windows shows of a program: its icon, and the version resource that Explorer's Properties and Task Manager
# read (product name, description, version, copyright, original file name), with project()'s version.

# Packs the Morvane icon (ui/icons) into a .ico in the current binary folder at build time; its path in out_var.
function(morvane_windows_icon out_var)
    set(ico ${CMAKE_CURRENT_BINARY_DIR}/morvane.ico)
    set(images)
    foreach(size 16 32 48 256)
        list(APPEND images ${PROJECT_SOURCE_DIR}/ui/icons/morvane-${size}.png)
    endforeach()
    set(packer ${PROJECT_SOURCE_DIR}/ui/win32/make_ico.py)
    add_custom_command(OUTPUT ${ico} COMMAND Python3::Interpreter ${packer} ${ico} ${images}
                       DEPENDS ${packer} ${images} COMMENT "Packing the program's icon" VERBATIM)
    set(${out_var} ${ico} PARENT_SCOPE)
endfunction()

# The VERSIONINFO resource of the program <name>.exe, described as <description>, as text for its .rc file; in
# out_var.
function(morvane_windows_version_info out_var name description)
    set(MORVANE_RC_NAME ${name})
    set(MORVANE_RC_DESCRIPTION ${description})
    string(SUBSTRING "${MORVANE_RELEASE_DATE}" 0 4 year)
    set(MORVANE_RC_COPYRIGHT "Copyright (C) ${year} Morvane maintainers")
    file(READ ${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in template)
    string(CONFIGURE "${template}" text @ONLY)
    set(${out_var} "${text}" PARENT_SCOPE)
endfunction()
