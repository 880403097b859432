# The READMEs as the release ships them, beside the program (the tarballs)
# or in its documentation folder (the packages), where the source tree's
# other files are not:
#
#   cmake -DIN=README.md -DOUT=DIR/README.md -P cmake/shipped_readme.cmake
#
# writes the copy of IN that they hold:
#   - a part between "<!-- source tree only -->" and
#     "<!-- end source tree only -->" (how to build, test and change the
#     tool, the scripts that made the picture) is left out;
#   - "<!-- shipped: TEXT -->" becomes TEXT (what stands there instead);
#   - the picture, docs/table.png in the tree, is table.png beside the
#     README, which the release ships with it;
#   - every other link to a file of the tree, [WORDS](FILE), becomes its
#     words, followed by the file's name where they are not the name: the
#     packages keep their texts gzipped (README.zh-CN.md.gz), so a link
#     would lead nowhere there.
# Links to the web stay. tests/release/check_dist.py checks each shipped
# copy for links that lead nowhere.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED IN OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DIN=README.md -DOUT=FILE -P shipped_readme.cmake")
endif()
file(READ "${IN}" text)

set(begin "<!-- source tree only -->")
set(end "<!-- end source tree only -->")
string(LENGTH "${end}" end_length)
while(TRUE)
  string(FIND "${text}" "${begin}" at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "${end}" stop)
  if(stop EQUAL -1)
    message(FATAL_ERROR "${IN}: \"${begin}\" without \"${end}\"")
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  math(EXPR after "${stop} + ${end_length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  set(text "${before}${rest}")
endwhile()

set(begin "<!-- shipped: ")
string(LENGTH "${begin}" begin_length)
while(TRUE)
  string(FIND "${text}" "${begin}" at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  math(EXPR inside "${at} + ${begin_length}")
  string(SUBSTRING "${text}" ${inside} -1 rest)
  string(FIND "${rest}" " -->" stop)
  if(stop EQUAL -1)
    message(FATAL_ERROR "${IN}: \"${begin}\" without \" -->\"")
  endif()
  string(SUBSTRING "${rest}" 0 ${stop} shipped)
  math(EXPR after "${stop} + 4")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  set(text "${before}${shipped}${rest}")
endwhile()

string(REPLACE "](docs/table.png)" "](table.png)" text "${text}")

# [WORDS](FILE) with FILE no address of the web, no anchor, not the picture.
set(link "\\[([^]\n]*)\\]\\(([^):#\n]+)\\)")
string(REGEX MATCHALL "${link}" links "${text}")
foreach(one IN LISTS links)
  string(REGEX MATCH "^${link}$" ignored "${one}")
  set(words "${CMAKE_MATCH_1}")
  set(target "${CMAKE_MATCH_2}")
  if(target STREQUAL "table.png")
    continue()
  endif()
  if(words STREQUAL target OR words STREQUAL "`${target}`")
    set(plain "`${target}`")
  else()
    set(plain "${words} (`${target}`)")
  endif()
  string(REPLACE "${one}" "${plain}" text "${text}")
endforeach()

file(WRITE "${OUT}.part" "${text}")
file(RENAME "${OUT}.part" "${OUT}")
