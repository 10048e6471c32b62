# MP3 playback through libqxmpeg.so (bound at run time) and the MP3 header
# and tag reader.
kalvor_core_sources(
  TMPEGError.h
  TMPEGPlayer.h TMPEGPlayer.cpp
  TMPEGAudio.h TMPEGAudio.cpp
  LIBS Kalvor::qxmpeg_api ${CMAKE_DL_LIBS})
