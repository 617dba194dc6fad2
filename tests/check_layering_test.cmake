# Shows that the layering check refuses what it must and passes a sound tree.
#   cmake -DCHECK=<check_layering.cmake> -DWORK_DIR=<scratch folder> -P check_layering_test.cmake

# Two suites run side by side on one build share WORK_DIR: each run holds it
# until it ends, so neither removes the other's trees while they are checked.
file(MAKE_DIRECTORY "${WORK_DIR}")
file(LOCK "${WORK_DIR}" DIRECTORY GUARD PROCESS TIMEOUT 600)

function(write_tree root)
    file(REMOVE_RECURSE "${root}")
    # ARGN: pairs of "path" "include line"
    set(args ${ARGN})
    list(LENGTH args count)
    math(EXPR last "${count} - 1")
    foreach(i RANGE 0 ${last} 2)
        math(EXPR j "${i} + 1")
        list(GET args ${i} path)
        list(GET args ${j} body)
        file(WRITE "${root}/${path}" "#pragma once\n${body}\n")
    endforeach()
endfunction()

# Runs the check on a tree; expect "pass" or the texts its failure must name.
function(expect name root)
    execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -P ${CHECK}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(text "${out}${err}")
    if(ARGV2 STREQUAL "pass")
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "${name}: the check refused a sound tree:\n${text}")
        endif()
        return()
    endif()
    if(status EQUAL 0)
        message(FATAL_ERROR "${name}: the check passed a tree it must refuse:\n${text}")
    endif()
    foreach(expected ${ARGN})
        string(FIND "${text}" "${expected}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${name}: the refusal does not say \"${expected}\":\n${text}")
        endif()
    endforeach()
endfunction()

set(sound
    "core/network/api.h" "#include <QString>"
    "shared/widgets/frame.h" "#include \"core/network/api.h\""
    "features/admin/models/branch.h" "// the ground"
    "features/auth/models/user.h" "#include \"features/admin/models/branch.h\""
    "features/pos/models/order.h" "#include \"features/auth/models/user.h\""
    "features/orders/views/list.cpp" "#include \"features/pos/models/order.h\""
    "features/analytics/views/dash.cpp" "#include \"features/orders/views/list.cpp\"\n#include \"shared/widgets/frame.h\"")
write_tree("${WORK_DIR}/sound" ${sound})
expect("sound tree" "${WORK_DIR}/sound" pass)

write_tree("${WORK_DIR}/up" ${sound} "features/pos/providers/service.cpp" "#include \"features/kds/views/card.h\"")
expect("a folder above" "${WORK_DIR}/up" "features/pos/providers/service.cpp" "kds stands above pos")

write_tree("${WORK_DIR}/beside" ${sound} "features/kds/views/card.h" "#include \"features/manager/views/page.h\"")
expect("a folder beside" "${WORK_DIR}/beside" "features/kds/views/card.h" "manager stands beside kds")

write_tree("${WORK_DIR}/split" ${sound} "features/admin/providers/branches.h" "#include \"features/admin/views/staff.h\"")
expect("the upper part of a split folder" "${WORK_DIR}/split" "admin/views stands above admin/providers")

write_tree("${WORK_DIR}/ground" ${sound} "core/storage/store.cpp" "#include \"features/pos/models/order.h\""
                                            "shared/widgets/list.cpp" "#include \"app/root.h\"")
expect("core or shared reaching up" "${WORK_DIR}/ground" "src/core/storage/store.cpp" "src/shared/widgets/list.cpp")

write_tree("${WORK_DIR}/undeclared" ${sound} "features/loyaltyplus/models/card.h" "// new")
expect("a folder outside the order" "${WORK_DIR}/undeclared" "features/loyaltyplus/models/card.h: its folder is not in the declared order")

message(STATUS "the layering check refuses a folder above or beside, core or shared reaching up and an undeclared folder, and passes a sound tree")
