# JUCE's modules, compiled exactly once into one static library that the product
# libraries, the application, the tests and the tools all link.
add_library(sonorix_juce STATIC)

target_link_libraries(sonorix_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC
        juce::juce_recommended_config_flags
        juce::pkgconfig_JUCE_CURL_LINUX_DEPS
        juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

target_compile_definitions(sonorix_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_WEB_BROWSER=1
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_JACK=0
        JUCE_ALSA=1
        JUCE_USE_XSHM=1
        DONT_SET_USING_JUCE_NAMESPACE=1
        $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
        $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)

# Re-export what the modules need to be included by our own sources.
target_include_directories(sonorix_juce INTERFACE
    $<TARGET_PROPERTY:sonorix_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(sonorix_juce INTERFACE
    $<TARGET_PROPERTY:sonorix_juce,COMPILE_DEFINITIONS>)
