# Fails when a file under src/ outside src/core/theme writes a colour of its
# own or a style sheet: colours come from the theme (roles of AppTheme, named
# ThemeColors), so that a theme switch restyles every widget at once.
#   cmake -DSOURCE_DIR=<repo>/src -P check_theme_colours.cmake
#
# What counts as a colour literal:
#   QColor(0x63, ...) / QColor name(12, ...)   a colour made from numbers
#   0xFF6366F1                                 an opaque ARGB value
#   "#6366F1", "#fff"                          a colour text
#   Qt::white, Qt::red, ...                    a named colour (Qt::transparent,
#                                              "no paint", is allowed)
# and any setStyleSheet() with something inside (clearing one is allowed).
# Receipt rasters under src/core/printer are ink on paper, not the screen's
# theme: their paper white is allowed.
file(GLOB_RECURSE checked_files "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(rules
    "QColor[ \t]*[A-Za-z_0-9]*[ \t]*[({][ \t]*(0[xX][0-9A-Fa-f]+|[0-9]+)[ \t]*,"
    "0[xX][Ff][Ff][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]([^0-9A-Fa-f]|$)"
    "\"#([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]|[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])([0-9A-Fa-f][0-9A-Fa-f])?\""
    "Qt::(white|black|red|green|blue|cyan|magenta|yellow|gray|darkGray|lightGray|darkRed|darkGreen|darkBlue|darkCyan|darkMagenta|darkYellow|color0|color1)([^A-Za-z0-9_]|$)"
    "setStyleSheet[ \t]*\\((.*[^ \t)]|[ \t]*[^ \tQ)])"
)
set(report "")
foreach(path ${checked_files})
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
    if(relative MATCHES "^core/theme/")
        continue()
    endif()
    # Only the lines that could hold one are matched against the rules.
    file(STRINGS "${path}" lines REGEX "QColor|0[xX][Ff][Ff]|\"#|Qt::|setStyleSheet")
    foreach(line IN LISTS lines)
        foreach(rule ${rules})
            if(NOT line MATCHES "${rule}")
                continue()
            endif()
            if(relative MATCHES "^core/printer/" AND line MATCHES "Qt::white")
                continue()
            endif()
            # A style sheet that is only cleared.
            if(line MATCHES "setStyleSheet[ \t]*\\([ \t]*(QString[ \t]*\\([ \t]*\\)|\\{[ \t]*\\}|\"\")[ \t]*\\)")
                continue()
            endif()
            string(STRIP "${line}" shown)
            string(APPEND report "\n  src/${relative}: ${shown}")
            break()
        endforeach()
    endforeach()
endforeach()
if(report)
    message(FATAL_ERROR "Colours belong to the theme (src/core/theme): name a ThemeColors entry or an AppTheme role instead of a colour literal, and use no style sheet:${report}")
endif()
list(LENGTH checked_files count)
message(STATUS "${count} files under src/ take their colours from the theme")
