# Fails when a file under src/ sends an HTTP DELETE other than through the
# offline write kit (TrackedOfflineWrite::deleteRowReporting or deleteRow,
# SimpleOfflineWrite::remove). Only the kit's delete knows a row made offline
# whose create still waits: it takes the create out of the queue and sends
# nothing, where a DELETE sent or queued another way makes the row on the
# backend and deletes it again, and leaves a queued write naming it behind.
#   cmake -DSOURCE_DIR=<repo>/src -P check_offline_deletes.cmake
#
# What counts as a DELETE sent another way, outside core/network (the REST
# client) and core/storage (the kit and the replay of the queue):
#   "DELETE" given as the method of a write or request (edit.method =
#   u"DELETE"_s, a Write, jsonRequest(api, u"DELETE"_s, ...)); comparing a
#   method with it (a route's request telling methods apart) is allowed;
#   ->del( .del( ::del(                          the REST client's DELETE;
#   deleteResource( DeleteOperation               the network manager's.
# Comment lines are passed over.
file(GLOB_RECURSE checked_files "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(report "")
foreach(path ${checked_files})
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
    if(relative MATCHES "^core/(network|storage)/")
        continue()
    endif()
    # Only the lines that could hold one are looked at.
    file(STRINGS "${path}" lines REGEX "DELETE|del[ \t]*\\(|deleteResource|DeleteOperation")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" shown)
        if(shown MATCHES "^(//|\\*|/\\*)")
            continue()
        endif()
        # A comparison names the method without sending it.
        string(REGEX REPLACE "[=!]=[ \t]*(u|QStringLiteral[ \t]*\\(|QLatin1String[ \t]*\\(|QByteArrayLiteral[ \t]*\\()?\"DELETE\"" "" method "${line}")
        string(REGEX REPLACE "\"DELETE\"[A-Za-z_]*[ \t)]*[=!]=" "" method "${method}")
        if(method MATCHES "\"DELETE\""
           OR line MATCHES "(->|\\.|::)del[ \t]*\\("
           OR line MATCHES "deleteResource[ \t]*\\(|DeleteOperation")
            string(APPEND report "\n  src/${relative}: ${shown}")
        endif()
    endforeach()
endforeach()
if(report)
    message(FATAL_ERROR "A DELETE of a row goes through the offline write kit (TrackedOfflineWrite::deleteRowReporting or deleteRow, "
                        "SimpleOfflineWrite::remove), which takes a row made offline out of the queue with its create:${report}")
endif()
list(LENGTH checked_files count)
message(STATUS "${count} files under src/ send their deletes through the offline write kit")
