# One static library per subsystem folder. Every .cpp below the folder is part of it,
# so adding a class is adding its two files. A folder with no sources yet gives an
# interface library, so the dependency chain exists from the first day.
# The arguments after the folder are the libraries it links; "EXCLUDE <folder>..." leaves out
# sub-folders that are libraries of their own.
function(sonorix_add_subsystem target folder)
    cmake_parse_arguments(PARSE_ARGV 2 sub "" "" "EXCLUDE")
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    # The program's entry point is not part of any library.
    list(FILTER sources EXCLUDE REGEX "/Main\\.cpp$")
    foreach(excluded IN LISTS sub_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "/${excluded}/")
    endforeach()
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${sub_UNPARSED_ARGUMENTS} sonorix_juce)
        sonorix_warnings(${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${sub_UNPARSED_ARGUMENTS} sonorix_juce)
    endif()
endfunction()
