# The program's pictures. Every row of resources/pictures.tsv names a picture, its pixel
# size, its SVG source in resources/pictures/ and, for state variants that share a source,
# the stylesheet in resources/pictures/styles/ that gives the state its colours. Each is
# rendered at build time into the build tree and all of them are embedded in the library
# sonorix_resources: the picture "x" becomes SonorixPictures::x_png / x_pngSize
# (header SonorixPictures.h), so code that names a missing picture does not build.

find_program(SONORIX_RSVG_CONVERT rsvg-convert)
if(NOT SONORIX_RSVG_CONVERT)
    message(FATAL_ERROR
        "rsvg-convert was not found; it renders the program's pictures. "
        "Install Debian's librsvg2-bin (scripts/setup.sh does).")
endif()

# rsvg-convert writes a fully opaque picture without an alpha channel; ImageMagick turns
# every picture into 8-bit RGBA and drops the time stamps, so the embedded data is the same
# from build to build.
find_program(SONORIX_IMAGEMAGICK_CONVERT convert)
if(NOT SONORIX_IMAGEMAGICK_CONVERT)
    message(FATAL_ERROR
        "ImageMagick's convert was not found; it stores the rendered pictures as RGBA. "
        "Install Debian's imagemagick (scripts/setup.sh does).")
endif()

set(SONORIX_PICTURE_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/resources/pictures.tsv)
set(SONORIX_PICTURE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/resources/pictures)
set(SONORIX_PICTURE_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/pictures)
file(MAKE_DIRECTORY ${SONORIX_PICTURE_OUTPUT})

# A changed manifest configures again, so added and resized rows are picked up.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SONORIX_PICTURE_MANIFEST})

file(STRINGS ${SONORIX_PICTURE_MANIFEST} manifest_lines ENCODING UTF-8)
set(picture_files)
set(picture_names)
foreach(line IN LISTS manifest_lines)
    if(line STREQUAL "" OR line MATCHES "^#" OR line MATCHES "^name\t")
        continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(LENGTH fields field_count)
    if(NOT field_count EQUAL 6)
        message(FATAL_ERROR "pictures.tsv: expected 6 tab-separated fields in: ${line}")
    endif()
    list(GET fields 0 name)
    list(GET fields 1 size)
    list(GET fields 2 source)
    list(GET fields 3 style)
    if(NOT name MATCHES "^[a-z][a-z0-9_]*$")
        message(FATAL_ERROR "pictures.tsv: '${name}' is not a lower-case identifier")
    endif()
    if(name IN_LIST picture_names)
        message(FATAL_ERROR "pictures.tsv: '${name}' is listed twice")
    endif()
    if(NOT size MATCHES "^([0-9]+)x([0-9]+)$")
        message(FATAL_ERROR "pictures.tsv: '${name}' has the size '${size}', expected WIDTHxHEIGHT")
    endif()
    set(width ${CMAKE_MATCH_1})
    set(height ${CMAKE_MATCH_2})

    set(svg ${SONORIX_PICTURE_SOURCES}/${source}.svg)
    if(NOT EXISTS ${svg})
        message(FATAL_ERROR "pictures.tsv: '${name}' has no source ${svg}")
    endif()
    set(depends ${svg})
    set(style_args)
    if(NOT style STREQUAL "-")
        set(css ${SONORIX_PICTURE_SOURCES}/styles/${style}.css)
        if(NOT EXISTS ${css})
            message(FATAL_ERROR "pictures.tsv: '${name}' has no stylesheet ${css}")
        endif()
        list(APPEND depends ${css})
        set(style_args --stylesheet ${css})
    endif()

    set(png ${SONORIX_PICTURE_OUTPUT}/${name}.png)
    set(rendered ${SONORIX_PICTURE_OUTPUT}/${name}.rsvg.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${SONORIX_RSVG_CONVERT} --width ${width} --height ${height} ${style_args}
            --output ${rendered} ${svg}
        COMMAND ${SONORIX_IMAGEMAGICK_CONVERT} ${rendered} -strip
            -define png:exclude-chunks=date,time PNG32:${png}
        COMMAND ${CMAKE_COMMAND} -E remove ${rendered}
        DEPENDS ${depends}
        COMMENT "Rendering picture ${name}.png (${size})"
        VERBATIM)

    # juce_add_binary_data wants its inputs to exist when CMake configures; an empty
    # stand-in has no build record, so the build renders it before it is embedded.
    if(NOT EXISTS ${png})
        file(WRITE ${png} "")
    endif()
    list(APPEND picture_files ${png})
    list(APPEND picture_names ${name})
endforeach()

juce_add_binary_data(sonorix_resources
    HEADER_NAME SonorixPictures.h
    NAMESPACE SonorixPictures
    SOURCES ${picture_files})
set_target_properties(sonorix_resources PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE's step depends only on its list of inputs; make it wait for the rendered pictures.
add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_sonorix_resources/JuceLibraryCode/BinaryData1.cpp
    APPEND DEPENDS ${picture_files})

# Files the program reads from the "resources" folder beside its executable, staged here
# in the build tree: the Japanese translation and the two reference guides, printed from
# their HTML sources by WeasyPrint. cmake/Application.cmake copies the staged folder beside
# the executable.
find_program(SONORIX_WEASYPRINT weasyprint)
if(NOT SONORIX_WEASYPRINT)
    message(FATAL_ERROR
        "weasyprint was not found; it prints the reference guides to PDF. "
        "Install Debian's weasyprint, fonts-liberation2 and fonts-ipafont-gothic (scripts/setup.sh does).")
endif()

set(SONORIX_STAGED_RESOURCES ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(SONORIX_STAGED_RESOURCE_FILES)

set(translation_source ${CMAKE_CURRENT_SOURCE_DIR}/resources/Localization/strings.trans)
set(translation_staged ${SONORIX_STAGED_RESOURCES}/Localization/strings.trans)
add_custom_command(OUTPUT ${translation_staged}
    COMMAND ${CMAKE_COMMAND} -E copy ${translation_source} ${translation_staged}
    DEPENDS ${translation_source}
    COMMENT "Staging the translation file"
    VERBATIM)
list(APPEND SONORIX_STAGED_RESOURCE_FILES ${translation_staged})

set(guide_folder ${CMAKE_CURRENT_SOURCE_DIR}/resources/guide)
# The guides show some of the pictures straight from their SVG sources.
file(GLOB guide_pictures CONFIGURE_DEPENDS ${SONORIX_PICTURE_SOURCES}/*.svg)
foreach(guide IN ITEMS "en;en;e" "ja;jp;j")
    list(GET guide 0 language)
    list(GET guide 1 folder)
    list(GET guide 2 suffix)
    set(html ${guide_folder}/reference-guide-${language}.html)
    set(pdf "${SONORIX_STAGED_RESOURCES}/documentation/${folder}/Qorv Sonorix Reference Guidel_${suffix}.pdf")
    add_custom_command(OUTPUT ${pdf}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${SONORIX_STAGED_RESOURCES}/documentation/${folder}
        COMMAND ${SONORIX_WEASYPRINT} --quiet ${html} ${pdf}
        DEPENDS ${html} ${guide_folder}/guide.css ${guide_pictures}
        COMMENT "Printing the ${language} reference guide"
        VERBATIM)
    list(APPEND SONORIX_STAGED_RESOURCE_FILES ${pdf})
endforeach()
