# The web content: npm modules, the Vite build, then the content table.
set(WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(WEB_PUBLIC ${CMAKE_BINARY_DIR}/web-public)
set(WEB_STAMP ${CMAKE_BINARY_DIR}/web-build.stamp)

find_program(NPM npm REQUIRED)

add_custom_command(
  OUTPUT ${WEB_DIR}/node_modules/.package-lock.json
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${WEB_DIR}
  DEPENDS ${WEB_DIR}/package.json ${WEB_DIR}/package-lock.json
  COMMENT "npm ci in web/")
add_custom_target(web_modules DEPENDS ${WEB_DIR}/node_modules/.package-lock.json)

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS
  ${WEB_DIR}/src/*.ts ${WEB_DIR}/src/*.css ${WEB_DIR}/public/*)
set(WEB_INPUTS ${WEB_DIR}/index.html ${WEB_DIR}/page.html ${WEB_DIR}/vite.config.ts ${WEB_DIR}/.env
  ${WEB_DIR}/tsconfig.json ${WEB_SOURCES})

# Files served as they are (portraits, fonts) are staged beside the build.
set(WEB_STAGE_DEPENDS)
set(WEB_ART_DIR ${CMAKE_BINARY_DIR}/art)
if(TARGET dorvelle_art)
  list(APPEND WEB_STAGE_DEPENDS dorvelle_art)
endif()
file(GLOB WEB_FONT_SCRIPT CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stage-public.cmake)

add_custom_command(
  OUTPUT ${WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -DWEB_PUBLIC=${WEB_PUBLIC} -DART_DIR=${WEB_ART_DIR} -DWEB_DIR=${WEB_DIR}
          -P ${CMAKE_SOURCE_DIR}/cmake/stage-public.cmake
  COMMAND ${CMAKE_COMMAND} -E env
          DORVELLE_SERVICE_URL=${DORVELLE_SERVICE_URL}
          DORVELLE_API_KEY=${DORVELLE_API_KEY}
          DORVELLE_SITE_URL=${DORVELLE_SITE_URL}
          DORVELLE_REQUEST_TIMEOUT_MS=${DORVELLE_REQUEST_TIMEOUT_MS}
          DORVELLE_WEB_OUT=${WEB_DIST}
          DORVELLE_PUBLIC_DIR=${WEB_PUBLIC}
          DORVELLE_ART_DIR=${WEB_ART_DIR}
          ${NPM} run --silent build -- --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${WEB_STAMP}
  WORKING_DIRECTORY ${WEB_DIR}
  DEPENDS ${WEB_INPUTS} ${WEB_DIR}/node_modules/.package-lock.json ${WEB_STAGE_DEPENDS}
          ${CMAKE_SOURCE_DIR}/cmake/stage-public.cmake
  COMMENT "Vite build of web/")
add_custom_target(web_build DEPENDS ${WEB_STAMP})
# The modules come from their own target first: a rule reached by two
# unordered targets would run npm ci twice at once in a parallel build.
add_dependencies(web_build web_modules)

add_executable(generate_content_table ${CMAKE_SOURCE_DIR}/tools/content-table/generate_content_table.cpp)
target_link_libraries(generate_content_table PRIVATE PkgConfig::BROTLI)

