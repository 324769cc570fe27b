# wxWidgets for the window libraries: one interface target, vexa_wx, that every ui/ library links
# (stc: the styled text control of the read-only viewers).
find_package(wxWidgets 3.2 REQUIRED COMPONENTS stc core base)
add_library(vexa_wx INTERFACE)
target_include_directories(vexa_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(vexa_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(vexa_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(vexa_wx INTERFACE ${wxWidgets_LIBRARIES})
