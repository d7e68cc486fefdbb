# Fails when a source file of ours differs from what .clang-format makes of it.
# Usage: cmake -DSOURCE_DIR=... -DCLANG_FORMAT=... -P CheckFormat.cmake

set(folders engine processor editor manual standalone tests bench tools)
set(sources)
foreach(folder IN LISTS folders)
    file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.h")
    list(APPEND sources ${found})
endforeach()

set(unformatted)
foreach(source IN LISTS sources)
    execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror "${source}"
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
        list(APPEND unformatted "${name}")
    endif()
endforeach()

if(unformatted)
    list(JOIN unformatted "\n  " list)
    message(FATAL_ERROR "Not formatted with clang-format (run clang-format -i on them):\n  ${list}")
endif()
