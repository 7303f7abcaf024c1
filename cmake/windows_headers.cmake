# The header-only libraries (nlohmann-json, Boost.Asio and Boost.Beast) come from
# the build machine's Debian packages. Adding /usr/include itself to a cross
# build would mix glibc headers in, so only those are linked into a folder of
# their own.
set(VANTREL_HOST_HEADERS_DIR "${CMAKE_BINARY_DIR}/host-headers")
foreach(entry nlohmann boost)
  if(NOT EXISTS "/usr/include/${entry}")
    message(FATAL_ERROR "/usr/include/${entry} is missing: install nlohmann-json3-dev and libboost1.81-dev")
  endif()
  if(NOT EXISTS "${VANTREL_HOST_HEADERS_DIR}/${entry}")
    file(MAKE_DIRECTORY "${VANTREL_HOST_HEADERS_DIR}")
    file(CREATE_LINK "/usr/include/${entry}" "${VANTREL_HOST_HEADERS_DIR}/${entry}" SYMBOLIC)
  endif()
endforeach()
