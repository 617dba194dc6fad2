# Fails when a file under src/core includes a header of src/features or
# src/app: features join core through the registries, never the other way.
#   cmake -DSOURCE_DIR=<repo>/src -P check_core_layering.cmake
file(GLOB_RECURSE core_files "${SOURCE_DIR}/core/*.h" "${SOURCE_DIR}/core/*.cpp")
set(violations "")
foreach(path ${core_files})
    file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](features|app)/")
    foreach(line ${lines})
        file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
        string(STRIP "${line}" line)
        list(APPEND violations "src/${relative}: ${line}")
    endforeach()
endforeach()
if(violations)
    list(JOIN violations "\n  " listed)
    message(FATAL_ERROR "src/core must not include features/ or app/:\n  ${listed}")
endif()
list(LENGTH core_files count)
message(STATUS "${count} files under src/core include nothing of features/ or app/")
