list(APPEND CW_CORE_SOURCES
)
list(APPEND CW_UI_SOURCES
    windows/msgf.cpp
    windows/ignorf.cpp
    windows/conff.cpp
    windows/spin_edit.cpp
    windows/archivef.cpp
    windows/aboutf.cpp
)
