kalvor_core_sources(TmWave.cpp TmWave.h)
