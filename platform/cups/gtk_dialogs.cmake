# The GTK 3 dialogs of the Linux platform. GTK's headers are needed to build
# them, GTK's libraries are not: they are opened at run time (gtk_library.h).
# Without the headers (libgtk-3-dev) there is no target tarnwick_gtk_dialogs,
# and a build that wants dialogs uses its unavailable form instead.
find_package(PkgConfig)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TARNWICK_GTK3_HEADERS gtk+-unix-print-3.0)
endif()
if(NOT TARNWICK_GTK3_HEADERS_FOUND)
  message(STATUS "GTK 3 headers (libgtk-3-dev) not found: no GTK print dialogs")
  return()
endif()

add_library(tarnwick_gtk_dialogs STATIC EXCLUDE_FROM_ALL
  ${CMAKE_CURRENT_LIST_DIR}/display_probe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_owner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gtk_print_dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_ranges.cpp)
set_target_properties(tarnwick_gtk_dialogs PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(tarnwick_gtk_dialogs PUBLIC ${PROJECT_SOURCE_DIR})
# Include directories only: linking the pkg-config result would link GTK.
target_include_directories(tarnwick_gtk_dialogs SYSTEM PRIVATE ${TARNWICK_GTK3_HEADERS_INCLUDE_DIRS})
target_link_libraries(tarnwick_gtk_dialogs PRIVATE tarnwick_host_lookup ${CMAKE_DL_LIBS})
