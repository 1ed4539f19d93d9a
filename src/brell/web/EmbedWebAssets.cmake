# Turns every file under WEB_DIR into one generated C++ file (OUT) that defines
# brell::WebAssets::all(): each file's path under the folder, its media type and its bytes.
# Run by the build with `cmake -DWEB_DIR=… -DOUT=… -P EmbedWebAssets.cmake`; adding a
# file to the folder adds it to the page.
file(GLOB_RECURSE files RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(SORT files)
set(body "")
set(table "")
set(n 0)
foreach(name ${files})
  file(READ ${WEB_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  get_filename_component(ext ${name} LAST_EXT)
  set(type "application/octet-stream")
  if(ext STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  endif()
  string(APPEND body "const char file${n}[] = {${bytes}'\\0'};\n")
  string(APPEND table "        {\"/${name}\", \"${type}\", std::string_view(file${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
set(content "// Generated from the files of web/ by EmbedWebAssets.cmake; do not edit.
#include \"brell/web/WebAssets.h\"

namespace brell::WebAssets {
namespace {
${body}} // namespace

const std::vector<Asset>& all() {
    static const std::vector<Asset> assets = {
${table}    };
    return assets;
}

} // namespace brell::WebAssets
")
# Rewritten only when it changes, so an unchanged page rebuilds nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUT} "${content}")
endif()
