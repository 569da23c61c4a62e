# Build-time asset helpers: installation data is made from sources under assets/ into the output
# folder (${LAND_OUTPUT_DIR}, the program folder the engine and the Qt skins resolve files from).
# Nothing these functions produce is committed. Every function appends the files it will produce
# to <out-var>; hand the collected list to land_assets() to get a target that builds them.
#
# land_render_svg(<out-var> SOURCE_DIR <dir> DEST <subdir> SOURCES <svg...>
#                 [WIDTH <px>] [HEIGHT <px>] [ZOOM <factor>] [OUTPUT_ROOT <dir>])
#   Renders each SVG (relative to SOURCE_DIR, subfolders kept) to <root>/<DEST>/<same path>.png
#   with rsvg-convert; DEST may be empty. WIDTH and HEIGHT give a pixel size (one alone keeps the
#   aspect ratio), ZOOM scales the picture's own size. OUTPUT_ROOT defaults to ${LAND_OUTPUT_DIR}.
#
# land_render_svg_one(<out-var> SOURCE <svg or svgz> OUTPUT <png>
#                     [EXPORT_ID <id>] [WIDTH <px>] [HEIGHT <px>] [ZOOM <factor>] [DEPENDS <files...>])
#   Renders one picture, or one element of it by id, to OUTPUT (relative paths are taken under
#   ${LAND_OUTPUT_DIR}).
#
# land_copy_assets(<out-var> SOURCE_DIR <dir> DEST <subdir> FILES <file...> [OUTPUT_ROOT <dir>])
#   Copies hand-written text assets (xml, ini, sdk, res, ...) to <root>/<DEST>/<same path>,
#   keeping their relative paths and bytes (code page 936 texts stay as they are); DEST may be
#   empty.
#
# land_zip_pack(<out-var> OUTPUT <zip> BASE_DIR <dir> FILES <file...>
#               [PASSWORD <password>] [DEPENDS <files...>])
#   Builds a zip pack with the zip tool from FILES (relative to BASE_DIR, stored under those
#   names), encrypted with PASSWORD when one is given. The pack is rebuilt from scratch each time.
#   A relative OUTPUT is taken under ${LAND_OUTPUT_DIR}. List generated FILES in DEPENDS too.
#
# land_assets(<target> OUTPUTS <files...>)
#   A target, built by default, that makes every listed output.

find_program(LAND_RSVG_CONVERT rsvg-convert)
find_program(LAND_ZIP zip)

function(_land_asset_root var given)
    if(given)
        set(${var} ${given} PARENT_SCOPE)
    else()
        set(${var} ${LAND_OUTPUT_DIR} PARENT_SCOPE)
    endif()
endfunction()

# <root>/<dest>/<file>, or <root>/<file> when dest is empty.
function(_land_asset_join var root dest file)
    if(dest)
        set(${var} ${root}/${dest}/${file} PARENT_SCOPE)
    else()
        set(${var} ${root}/${file} PARENT_SCOPE)
    endif()
endfunction()

function(_land_absolute_output var path)
    cmake_path(IS_ABSOLUTE path absolute)
    if(absolute)
        set(${var} ${path} PARENT_SCOPE)
    else()
        set(${var} ${LAND_OUTPUT_DIR}/${path} PARENT_SCOPE)
    endif()
endfunction()

function(_land_rsvg_size_args var width height zoom)
    set(args)
    if(width)
        list(APPEND args --width ${width})
    endif()
    if(height)
        list(APPEND args --height ${height})
    endif()
    if(width OR height)
        list(APPEND args --keep-aspect-ratio)
    endif()
    if(zoom)
        list(APPEND args --zoom ${zoom})
    endif()
    set(${var} ${args} PARENT_SCOPE)
endfunction()

function(land_render_svg out_var)
    cmake_parse_arguments(A "" "SOURCE_DIR;DEST;WIDTH;HEIGHT;ZOOM;OUTPUT_ROOT" "SOURCES" ${ARGN})
    if(NOT LAND_RSVG_CONVERT)
        message(FATAL_ERROR "rsvg-convert not found (package librsvg2-bin)")
    endif()
    _land_asset_root(root "${A_OUTPUT_ROOT}")
    _land_rsvg_size_args(size_args "${A_WIDTH}" "${A_HEIGHT}" "${A_ZOOM}")
    set(outputs ${${out_var}})
    foreach(source IN LISTS A_SOURCES)
        cmake_path(REPLACE_EXTENSION source LAST_ONLY .png OUTPUT_VARIABLE png)
        _land_asset_join(output ${root} "${A_DEST}" ${png})
        cmake_path(GET output PARENT_PATH folder)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
            COMMAND ${LAND_RSVG_CONVERT} ${size_args} --format png --output ${output}
                ${A_SOURCE_DIR}/${source}
            DEPENDS ${A_SOURCE_DIR}/${source}
            COMMENT "Rendering ${png}"
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

function(land_render_svg_one out_var)
    cmake_parse_arguments(A "" "SOURCE;OUTPUT;EXPORT_ID;WIDTH;HEIGHT;ZOOM" "DEPENDS" ${ARGN})
    if(NOT LAND_RSVG_CONVERT)
        message(FATAL_ERROR "rsvg-convert not found (package librsvg2-bin)")
    endif()
    _land_absolute_output(output ${A_OUTPUT})
    _land_rsvg_size_args(size_args "${A_WIDTH}" "${A_HEIGHT}" "${A_ZOOM}")
    set(id_args)
    if(A_EXPORT_ID)
        set(id_args --export-id ${A_EXPORT_ID})
    endif()
    cmake_path(GET output PARENT_PATH folder)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${LAND_RSVG_CONVERT} ${id_args} ${size_args} --format png --output ${output}
            ${A_SOURCE}
        DEPENDS ${A_SOURCE} ${A_DEPENDS}
        COMMENT "Rendering ${A_OUTPUT}"
        VERBATIM)
    set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()

function(land_copy_assets out_var)
    cmake_parse_arguments(A "" "SOURCE_DIR;DEST;OUTPUT_ROOT" "FILES" ${ARGN})
    _land_asset_root(root "${A_OUTPUT_ROOT}")
    set(outputs ${${out_var}})
    foreach(file IN LISTS A_FILES)
        _land_asset_join(output ${root} "${A_DEST}" ${file})
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E copy_if_different ${A_SOURCE_DIR}/${file} ${output}
            DEPENDS ${A_SOURCE_DIR}/${file}
            COMMENT "Copying ${file}"
            VERBATIM)
        list(APPEND outputs ${output})
    endforeach()
    set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

function(land_zip_pack out_var)
    cmake_parse_arguments(A "" "OUTPUT;BASE_DIR;PASSWORD" "FILES;DEPENDS" ${ARGN})
    if(NOT LAND_ZIP)
        message(FATAL_ERROR "zip not found (package zip)")
    endif()
    _land_absolute_output(output ${A_OUTPUT})
    set(password_args)
    if(NOT "${A_PASSWORD}" STREQUAL "")
        set(password_args -P ${A_PASSWORD})
    endif()
    set(inputs)
    foreach(file IN LISTS A_FILES)
        list(APPEND inputs ${A_BASE_DIR}/${file})
    endforeach()
    cmake_path(GET output PARENT_PATH folder)
    # -X leaves out extra attributes so that the pack only changes when its files do.
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${CMAKE_COMMAND} -E rm -f ${output}
        COMMAND ${LAND_ZIP} -q -X ${password_args} ${output} ${A_FILES}
        WORKING_DIRECTORY ${A_BASE_DIR}
        DEPENDS ${inputs} ${A_DEPENDS}
        COMMENT "Packing ${A_OUTPUT}"
        VERBATIM)
    set(${out_var} ${${out_var}} ${output} PARENT_SCOPE)
endfunction()

function(land_assets target)
    cmake_parse_arguments(A "" "" "OUTPUTS" ${ARGN})
    add_custom_target(${target} ALL DEPENDS ${A_OUTPUTS})
endfunction()
