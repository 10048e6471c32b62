# The player window: its engines (one per kind of source) in the core, the
# window itself in the window layer.
find_package(Qt6 REQUIRED COMPONENTS MultimediaWidgets GLOBAL)
kalvor_core_sources(PlayerEngines.h PlayerEngines.cpp)
kalvor_ui_sources(TFormPlayer.h TFormPlayer.cpp TSoundPicture.h TSoundPicture.cpp LIBS Qt6::MultimediaWidgets)
