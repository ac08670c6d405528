# The warnings that our own targets build with. With SONORIX_WERROR ON they are errors (CI
# builds so); JUCE's modules (sonorix_juce) are compiled without them.
option(SONORIX_WERROR "Treat warnings in our own targets as errors" OFF)

function(sonorix_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    if(SONORIX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
