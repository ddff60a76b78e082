# Lays out the distribution disk: cmake -DDISK=dir -DINSTALLER=program
# -DEDITOR=program -P make_disk.cmake. Files already up to date are left
# alone.
file(MAKE_DIRECTORY ${DISK})
file(COPY_FILE ${INSTALLER} ${DISK}/installer ONLY_IF_DIFFERENT)
file(COPY_FILE ${EDITOR} ${DISK}/orv.exe ONLY_IF_DIFFERENT)

set(samples
  sheet01.dwg "drawing" zantir.dwg "prototype drawing" sheet02.dwg "drawing"
  sheet03.dwg "drawing" sheet04.dwg "drawing" sheet05.dwg "drawing"
  sheet06.dwg "drawing" sheet07.dwg "drawing" sheet08.dwg "drawing"
  sheet09.dwg "drawing" sheet10.dwg "drawing" zantir.lin "line-type file"
  zantir-b.lsp "program" zantir.mnu "menu" font01.shx "shape font"
  slide01.sld "slide" zantir-1.lsp "program" zantir-2.lsp "program"
  zantir-3.lsp "program" zantir-4.lsp "program" zantir-5.lsp "program"
  zantir-6.lsp "program")
list(LENGTH samples count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET samples ${i} name)
  list(GET samples ${j} kind)
  string(CONCAT text
    "SAMPLE FILE ${name}\r\n"
    "This is a sample stand-in for the ZANTIR package's ${kind}, made by the\r\n"
    "build so that the installer has a complete disk to copy. It is not a real\r\n"
    "${kind} and holds nothing but this note.\r\n")
  set(path ${DISK}/${name})
  set(old "")
  if(EXISTS ${path})
    file(READ ${path} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${path} "${text}")
  endif()
endforeach()
