# Fails when a file under src/ includes a header from a folder above its own.
# Usage: cmake -DSRC=<src dir> -P check_layers.cmake
# The folders, lowest first; each may include only its own and the ones before it.
set(layers platform components neighbourhood skin messaging windows shell)

file(GLOB_RECURSE files RELATIVE "${SRC}" "${SRC}/*.h" "${SRC}/*.cpp")
set(faults "")
foreach(file IN LISTS files)
    string(REGEX MATCH "^[^/]+" folder "${file}")
    list(FIND layers "${folder}" own)
    if(own EQUAL -1)
        continue() # the program entry beside the folders may use them all
    endif()
    file(STRINGS "${SRC}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "\"([^/\"]+)/" _ "${line}")
        list(FIND layers "${CMAKE_MATCH_1}" target)
        if(target GREATER own)
            string(APPEND faults "  ${file}: ${line}\n")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "Includes that reach a higher layer (${layers}):\n${faults}")
endif()
