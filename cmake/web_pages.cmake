# The web pages and Debian's Chart.js, compiled into the server floor as one
# generated source. Nothing is fetched or installed beside the executable.
find_file(MERVANE_CHARTJS NAMES chart.umd.js chart.min.js
          PATHS /usr/share/javascript/chart.js /usr/share/nodejs/chart.js/dist NO_DEFAULT_PATH)
if(NOT MERVANE_CHARTJS)
  message(WARNING "Chart.js not found (Debian package libjs-chart.js; scripts/setup.sh installs it): "
                  "the console's charts stay empty")
  set(MERVANE_CHARTJS "")
endif()
# Compressed forms are made at build time; without a tool that encoding is not offered.
find_program(MERVANE_GZIP gzip)
find_program(MERVANE_BROTLI brotli)
if(NOT MERVANE_BROTLI)
  set(MERVANE_BROTLI "")
endif()
file(GLOB WEB_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/web/pages/*)
set(WEB_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/web_assets_data.cpp)
add_custom_command(
  OUTPUT ${WEB_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${WEB_ASSETS_CPP} -DPAGES=${CMAKE_SOURCE_DIR}/src/web/pages
          -DCHARTJS=${MERVANE_CHARTJS}
          -DGZIP=${MERVANE_GZIP} -DBROTLI=${MERVANE_BROTLI} -P ${CMAKE_SOURCE_DIR}/cmake/embed_web.cmake
  DEPENDS ${WEB_PAGE_FILES} ${MERVANE_CHARTJS} ${CMAKE_SOURCE_DIR}/cmake/embed_web.cmake
  COMMENT "Embedding the web pages"
  VERBATIM)
target_sources(mervane_web PRIVATE ${WEB_ASSETS_CPP})
