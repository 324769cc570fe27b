# wxWidgets for the window libraries: one interface target, vexa_wx, that every ui/ library links
# (stc: the styled text control of the read-only viewers). The web view (webview, over WebKit) is
# used when its package is installed; without it VEXA_HAVE_WEBVIEW is 0 and the web features say
# that no web engine is installed.
find_package(wxWidgets 3.2 QUIET COMPONENTS webview stc core base)
if(wxWidgets_FOUND)
  set(VEXA_HAVE_WEBVIEW 1)
else()
  message(STATUS "wxWidgets webview not found: the web views are disabled (package libwxgtk-webview3.2-dev)")
  set(VEXA_HAVE_WEBVIEW 0)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS stc core base)
endif()
add_library(vexa_wx INTERFACE)
target_include_directories(vexa_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(vexa_wx INTERFACE ${wxWidgets_DEFINITIONS} VEXA_HAVE_WEBVIEW=${VEXA_HAVE_WEBVIEW})
target_compile_options(vexa_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(vexa_wx INTERFACE ${wxWidgets_LIBRARIES})
