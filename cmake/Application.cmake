# The program itself: the entry point and the start-up choice of MIDI ports, over the
# application library. The resources folder is copied beside the executable.
juce_add_gui_app(Sonorix
    PRODUCT_NAME "Sonorix"
    COMPANY_NAME "QORV"
    VERSION ${PROJECT_VERSION}
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER TRUE)

target_sources(Sonorix PRIVATE app/Main.cpp)
target_link_libraries(Sonorix PRIVATE sonorix_app sonorix_emulator)
sonorix_warnings(Sonorix)

add_custom_command(TARGET Sonorix POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory
        ${CMAKE_CURRENT_SOURCE_DIR}/resources
        $<TARGET_FILE_DIR:Sonorix>/resources
    VERBATIM)
