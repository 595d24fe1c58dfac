# Writes OUT, a C++ source carrying every file under DIR as bytes, for the
# reading page (cmake -DDIR=... -DOUT=... -P embed_files.cmake).
file(GLOB_RECURSE files RELATIVE ${DIR} ${DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(n 0)
foreach(name IN LISTS files)
  file(READ ${DIR}/${name} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char file_${n}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(file_${n}), ${size}}},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(n EQUAL 0)
  message(FATAL_ERROR "no files in ${DIR}")
endif()
file(WRITE ${OUT}.tmp "// Generated from ${DIR}; do not edit.
#include \"journal_files.h\"

namespace {
${arrays}
const EmbeddedFile files[] = {
${table}};
}  // namespace

const EmbeddedFile* journal_files() { return files; }
std::size_t journal_file_count() { return ${n}; }
")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
