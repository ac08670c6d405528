# The program itself: the entry point, the start-up choice of MIDI ports and the pages, over
# the product libraries.
juce_add_gui_app(Sonorix
    PRODUCT_NAME "Sonorix"
    COMPANY_NAME "QORV"
    VERSION ${PROJECT_VERSION}
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER TRUE)

target_sources(Sonorix PRIVATE app/Main.cpp)
target_link_libraries(Sonorix PRIVATE sonorix_editor sonorix_library sonorix_news sonorix_app sonorix_emulator)
sonorix_warnings(Sonorix)

# The translation file and the reference guides, staged by cmake/Resources.cmake, go to
# the "resources" folder beside the executable, where the program looks for them. The folder
# is replaced on every build (it is a few files), so it always matches the build.
get_target_property(sonorix_app_folder Sonorix RUNTIME_OUTPUT_DIRECTORY)
set(SONORIX_APP_RESOURCES ${sonorix_app_folder}/resources)
add_custom_target(sonorix_resource_files ALL
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SONORIX_APP_RESOURCES}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${SONORIX_STAGED_RESOURCES} ${SONORIX_APP_RESOURCES}
    DEPENDS ${SONORIX_STAGED_RESOURCE_FILES}
    COMMENT "Copying the translation file and the reference guides beside the program"
    VERBATIM)
add_dependencies(Sonorix sonorix_resource_files)
