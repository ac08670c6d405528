# Sanitizer flags apply to everything built here, JUCE's modules included, so that
# the instrumented code sees every access.
if(SONORIX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(SONORIX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT SONORIX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "Unknown SONORIX_SANITIZE value '${SONORIX_SANITIZE}'")
endif()

# Fuzzer builds instrument every library for coverage; each fuzz target links the
# fuzzer's own main (fuzz/CMakeLists.txt).
if(SONORIX_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
