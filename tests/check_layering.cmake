# The floors of the house, and the check that keeps them.
#
#   cmake -DSOURCE_DIR=<repo>/src -P check_layering.cmake
#
# src/core and src/shared include nothing of src/features or src/app: features
# join the application through the registries (core/services/app_registries.h),
# never the other way.
#
# The feature folders stand in the order below, one level a line, from the
# ground up; a folder may be split where its parts stand on different levels
# ("admin/views" above the branch and session parts of "admin"). A file
# includes headers of its own unit and of units on lower levels only: never of
# a unit above it, nor of another unit on its own level, so no two feature
# folders include each other. A new feature folder takes its place here.
set(FEATURE_LEVELS
    "admin/models"                             # the branch
    "admin/providers"                          # branches and the current branch
    "auth"                                     # the signed-in user and the session
    "pos"                                      # the order domain: menu, tables, cart, orders
    "orders"                                   # order screens: history, detail, payment, splits
    "kds manager"                              # kitchen and printing; catalogue
    "promotions"                               # pricing zones, discounts, offers, loyalty
    "crm qrcodes inventory admin/views analytics") # the rest of the back office

if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<src folder> -P check_layering.cmake")
endif()

# unit -> level index
set(units "")
set(level 0)
foreach(line ${FEATURE_LEVELS})
    string(REPLACE " " ";" line_units "${line}")
    foreach(unit ${line_units})
        list(APPEND units ${unit})
        set(level_of_${unit} ${level})
    endforeach()
    math(EXPR level "${level} + 1")
endforeach()

# The declared unit a path below src/features belongs to (the longest match),
# or "" when none is declared.
function(unit_of path out)
    set(best "")
    foreach(unit ${units})
        string(LENGTH "${unit}" unit_length)
        string(LENGTH "${best}" best_length)
        if((path MATCHES "^${unit}/") AND unit_length GREATER best_length)
            set(best ${unit})
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(violations "")
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[\"<]")

file(GLOB_RECURSE ground_files "${SOURCE_DIR}/core/*.h" "${SOURCE_DIR}/core/*.cpp"
                               "${SOURCE_DIR}/shared/*.h" "${SOURCE_DIR}/shared/*.cpp")
foreach(path ${ground_files})
    file(STRINGS "${path}" lines REGEX "${include_pattern}(features|app)/")
    foreach(line ${lines})
        file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
        string(STRIP "${line}" line)
        list(APPEND violations "src/${relative}: ${line} (core and shared include no feature and no app)")
    endforeach()
endforeach()

set(between 0)
file(GLOB_RECURSE feature_files "${SOURCE_DIR}/features/*.h" "${SOURCE_DIR}/features/*.cpp")
foreach(path ${feature_files})
    file(RELATIVE_PATH relative "${SOURCE_DIR}/features" "${path}")
    unit_of("${relative}" from)
    if(from STREQUAL "")
        list(APPEND violations "src/features/${relative}: its folder is not in the declared order")
        continue()
    endif()
    file(STRINGS "${path}" lines REGEX "${include_pattern}(features|app)/")
    foreach(line ${lines})
        string(STRIP "${line}" line)
        if(line MATCHES "[\"<]app/")
            list(APPEND violations "src/features/${relative}: ${line} (features include no app)")
            continue()
        endif()
        string(REGEX REPLACE "^.*[\"<]features/([^\">]*)[\">].*$" "\\1" target "${line}")
        unit_of("${target}" to)
        if(to STREQUAL from)
            continue()
        endif()
        math(EXPR between "${between} + 1")
        if(to STREQUAL "")
            list(APPEND violations "src/features/${relative}: ${line} (its folder is not in the declared order)")
        elseif(level_of_${to} GREATER level_of_${from})
            list(APPEND violations "src/features/${relative}: ${line} (${to} stands above ${from})")
                    elseif(level_of_${to} EQUAL level_of_${from})
            list(APPEND violations "src/features/${relative}: ${line} (${to} stands beside ${from})")
                    endif()
    endforeach()
endforeach()

if(violations)
    list(JOIN violations "\n  " listed)
    message(FATAL_ERROR "includes against the floors of the house:\n  ${listed}")
endif()
list(LENGTH ground_files ground_count)
list(LENGTH feature_files feature_count)
message(STATUS "${ground_count} files of core and shared include no feature; "
               "${feature_count} feature files make ${between} includes between feature folders, each to a lower level")
