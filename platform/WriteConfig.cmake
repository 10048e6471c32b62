# Writes the build folder's kalvor.ini unless one exists: cmake -DOUT=FILE
# -DDATA_ROOT=FOLDER -P WriteConfig.cmake
if(NOT EXISTS "${OUT}")
  get_filename_component(_dir "${OUT}" DIRECTORY)
  file(MAKE_DIRECTORY "${_dir}")
  file(WRITE "${OUT}" "[General]\nDataRoot=${DATA_ROOT}\n")
endif()
