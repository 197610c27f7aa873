list(APPEND CW_CORE_SOURCES
    windows/archive_lines.cpp
    windows/archive_find.cpp
)
list(APPEND CW_UI_SOURCES
    windows/msgf.cpp
    windows/ignorf.cpp
    windows/conff.cpp
    windows/spin_edit.cpp
    windows/archive_view.cpp
    windows/archive_view_accessible.cpp
    windows/archivef.cpp
    windows/aboutf.cpp
)
