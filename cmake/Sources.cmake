# Each source folder globs its own files, so parallel work on different
# folders never touches a shared list. Window code (tfm*, *_gui*, *.ui) goes to
# the ui library, everything else to the core library.
function(kvt_add_folder_sources)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  foreach(_f IN LISTS _srcs)
    get_filename_component(_n ${_f} NAME)
    if(_n STREQUAL "main.cpp")
      continue()
    endif()
    if(_n MATCHES "^tfm" OR _n MATCHES "_gui\\." OR _n MATCHES "\\.ui$")
      target_sources(kvtui PRIVATE ${_f})
    else()
      target_sources(kvtcore PRIVATE ${_f})
    endif()
  endforeach()
endfunction()
