# Proves host-drawn mode from outside: installs the module to a fresh prefix,
# builds examples/sdl_host against the installed package alone and runs its
# script under a virtual X server (xvfb-run).
#   cmake -DBUILD_DIR=… -DSOURCE_DIR=… -DWORK_DIR=… -DPORT=… [-DSANITIZE_FLAGS=…] -P sdl_host_example.cmake
include(${CMAKE_CURRENT_LIST_DIR}/installed_example.cmake)

find_program(XVFB_RUN xvfb-run)
if(NOT XVFB_RUN)
  message(FATAL_ERROR "xvfb-run is needed to run the SDL host (Debian: xvfb)")
endif()

build_installed_example(sdl_host)

set(pictures "${WORK_DIR}/pictures")
file(MAKE_DIRECTORY "${pictures}")
# The module draws into frames and needs no display; the display is SDL's.
execute_process(COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24"
    "${WORK_DIR}/build/sdl_host" --script ${PORT} "${pictures}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 200)
message("${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sdl_host exited with ${rc}:\n${err}")
endif()
foreach(expected
    "first frame activity_report"
    "served GET /api/v1/survey_question/report 200"
    "call flutter_bury_channel PAGE_START"
    "report fetched with the page's cookie, page start tracked"
    "dragged activity_report"
    "tapped button \"返回\""
    "activity_report asked to close after its back control"
    "served GET /api/v1/reputations 200"
    "reputations fetched with the page's cookie, page start tracked"
    "dragged prestige"
    "system back on prestige taken 1"
    "prestige asked to close after the system back button"
    "scan answered with 6 photos"
    "dragged album"
    "tapped cell \"photo_5.jpg\""
    "tapped cell \"photo_2.jpg\""
    "tapped button \"下一步\""
    "album result in pick order"
    "dragged comment_suggest"
    "keyboard show"
    "typed 希望相册能按日期分组"
    "the opinion box holds 希望相册能按日期分组"
    "tapped button \"提交\""
    "suggestion body"
    "the feedback carries the opinion and the page's cookie"
    "comment_suggest asked to close after sending"
    "first frame message_home"
    "dragged message_home"
    "done")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "sdl_host did not print \"${expected}\"")
  endif()
endforeach()
# The album's result names the photos in the order they were picked.
string(REGEX MATCH "picked 1 [^\n]*/photo_5\\.jpg\npicked 2 [^\n]*/photo_2\\.jpg" picks "${out}")
if(NOT picks)
  message(FATAL_ERROR "the album's close request did not list photo_5.jpg then photo_2.jpg")
endif()
# A picture of each page's last frame, a real PNG.
foreach(page activity_report prestige album comment_suggest message_home)
  set(png "${pictures}/${page}.png")
  if(NOT EXISTS "${png}")
    message(FATAL_ERROR "no picture of ${page}")
  endif()
  file(READ "${png}" head LIMIT 8 HEX)
  if(NOT head STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${png} is not a PNG")
  endif()
endforeach()
# The cookie went to the API only, never to the console.
string(FIND "${out}${err}" "sdl-host-cookie" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the cookie appeared in the output")
endif()
