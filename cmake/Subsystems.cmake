# One static library per subsystem folder. Every .cpp below the folder is part of it,
# so adding a class is adding its two files. A folder with no sources yet gives an
# interface library, so the dependency chain exists from the first day.
function(sonorix_add_subsystem target folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    # The program's entry point is not part of any library.
    list(FILTER sources EXCLUDE REGEX "/Main\\.cpp$")
    # The news views stand on the shell and the controller, which the online services do not
    # see: online/news is a library of its own (sonorix_news).
    if(folder STREQUAL "online")
        list(FILTER sources EXCLUDE REGEX "/online/news/")
    endif()
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARGN} sonorix_juce)
        sonorix_warnings(${target})
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARGN} sonorix_juce)
    endif()
endfunction()
