list(APPEND CW_UI_SOURCES
    skin/secondary_form.cpp
    skin/title_bar.cpp
    skin/system_menu.cpp
    skin/hint_manager.cpp
    skin/balloon.cpp
    skin/fonts.cpp
    skin/skin_manager.cpp
    skin/image.cpp
    skin/web_label.cpp
)
