# Writes a package's machine-readable copyright file from copyright.in.
# With FONTS_DIR, the fonts carried inside the program get a Files paragraph
# each (their copyright lines from the licence files the build ships) and
# one OFL-1.1 paragraph with the licence text those files share.
# Run with -DTEMPLATE=... -DOUT=... -DMAINTAINER=... -DSITE=... [-DFONTS_DIR=...].

# DEP-5 continuation lines: one space in front, an empty line as " .".
function(dep5_text text out)
  string(REGEX REPLACE "\n+$" "" text "${text}")
  while(text MATCHES "\n\n")
    string(REPLACE "\n\n" "\n.\n" text "${text}")
  endwhile()
  string(REPLACE "\n" "\n " text "${text}")
  set(${out} " ${text}" PARENT_SCOPE)
endfunction()

set(DORVELLE_PACKAGE_MAINTAINER "${MAINTAINER}")
set(DORVELLE_SITE_URL "${SITE}")
set(DORVELLE_FONT_PARAGRAPHS "")
set(DORVELLE_FONT_LICENCE "")

if(FONTS_DIR)
  file(GLOB licences ${FONTS_DIR}/LICENSE-*.txt)
  list(SORT licences)
  if(NOT licences)
    message(FATAL_ERROR "no font licences in ${FONTS_DIR}")
  endif()
  set(shared_body "")
  foreach(file IN LISTS licences)
    get_filename_component(name ${file} NAME_WE)
    string(REGEX REPLACE "^LICENSE-" "" family "${name}")
    file(READ ${file} text)
    string(REPLACE "\r" "" text "${text}")
    string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
    string(FIND "${text}" "This Font Software is licensed" notice_at)
    string(FIND "${text}" "SIL OPEN FONT LICENSE Version 1.1" body_at)
    if(notice_at LESS 1 OR body_at LESS notice_at)
      message(FATAL_ERROR "${file} does not read as copyright lines followed by the OFL 1.1")
    endif()
    string(SUBSTRING "${text}" 0 ${notice_at} holders)
    string(STRIP "${holders}" holders)
    string(REGEX REPLACE "\n+" "\n" holders "${holders}")
    string(SUBSTRING "${text}" ${body_at} -1 body)
    string(STRIP "${body}" body)
    if(shared_body STREQUAL "")
      set(shared_body "${body}")
    elseif(NOT body STREQUAL shared_body)
      # One licence paragraph stands for all: a family with other terms needs its own.
      message(FATAL_ERROR "${file}: its licence text differs from the other fonts'")
    endif()
    string(REPLACE "\n" "\n           " holders "${holders}")
    string(APPEND DORVELLE_FONT_PARAGRAPHS
      "\nFiles: fonts/${family}*\n"
      "Copyright: ${holders}\n"
      "License: OFL-1.1\n"
      "Comment: Served from inside /usr/bin/dorvelle to its views.\n")
  endforeach()
  dep5_text("${shared_body}" licence)
  set(DORVELLE_FONT_LICENCE "\n\nLicense: OFL-1.1\n${licence}")
endif()

configure_file(${TEMPLATE} ${OUT} @ONLY)
