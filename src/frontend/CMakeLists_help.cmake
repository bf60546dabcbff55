# The help window: a self-contained Qt Widgets class over the interpreter's help pages.
add_library(tessaly_help_ui STATIC ${CMAKE_CURRENT_LIST_DIR}/helpwind.cpp)
target_link_libraries(tessaly_help_ui PUBLIC tessaly_interp Qt6::Widgets)
add_dependencies(tessaly_help_ui help_pages)
