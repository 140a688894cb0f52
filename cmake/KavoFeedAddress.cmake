# The update feed's address is built into the display application (KAVO_APPCAST_URL). The feed names the
# release a user is offered, so anything but https lets whoever is on the way offer one; a build with
# such an address says so when it is configured. Run alone (cmake -DKAVO_APPCAST_URL=... -P this file)
# it gives the same message, which is how its test runs it.
function(kavo_check_feed_address url)
  if(url STREQUAL "")
    message(STATUS "Update feed: none (KAVO_APPCAST_URL is empty); \"Check for updates...\" tells the user so")
  elseif(NOT url MATCHES "^[Hh][Tt][Tt][Pp][Ss]://")
    message(WARNING "The update feed address \"${url}\" (KAVO_APPCAST_URL) is not an https address: the feed, "
                    "and with it the release users are offered, would be read unprotected")
  else()
    message(STATUS "Update feed: ${url}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kavo_check_feed_address("${KAVO_APPCAST_URL}")
endif()
