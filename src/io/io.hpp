// netCDF readers (prepared inputs, model state) and writers (restart set,
// history, topography), save control and the bred-vector mode.
#pragma once

#include "var/state.hpp"

namespace hc {

// Prepared-input readers and the run configuration.
void set_windmix(Ctx& c);
void set_rundata(Ctx& c);
void set_zkb(Ctx& c);
void set_surfwinds(Ctx& c);
// Solver coefficients and preconditioner factors from "prepglo/data/evp.nc".
void rdnc_evp(Ctx& c);
// Reports a failed netCDF call (status nonzero) and returns.
void pnetcdferrck(Ctx& c, int& status);

// Model-state readers.
void read_rerun(Ctx& c);
void read_initnc(Ctx& c, Field& S, Field& T);
void read_gas(Ctx& c, IMonthly& FICE, IMonthly& XKW, IMonthly& PATM);
// Fills FLD(2..81, 2..49, 1..nk) (FLD is 82 x 50 x nk) from variable name of "data/" + tag + ".nc".
void readnc(Ctx& c, const char* tag, const char* name, double* FLD, int nk);

// Writers.
// Completes or undoes what an interrupted restart save left in data/ (see
// src/io/files.cpp), saying which; false on every process when it cannot.
// Collective; run at start-up and before every save.
bool settle_restart_files(Ctx& c);
void write_rerun(Ctx& c);
void write_init2nc(Ctx& c, Field& STM, Field& TTM);
// Topography file "../output/topo.nc".
void write_topo(Ctx& c);
// Running means and the 30-day history files.
void write_hist(Ctx& c);
// Whether the step adds to the running means: a history period of at least
// one whole step. On such a step a stage that reads a field anyway adds its
// share to the field's mean and sets its bit in c.histavg.added; write_hist,
// after the step, adds the means no stage has added (all of them when it is
// called alone) and clears the bits.
bool means_accumulate(const Ctx& c);
enum MeansAdded : i32 {
    kMeansNewLevel = 1,   // U2, V2, T2, S2, C2, by the time filter
    kMeansDensity = 2,    // RHO and P, by the hydrostatic pressure
    kMeansViscosity = 4,  // DMX, DMY, by the level loop's viscosity rows
    kMeansW = 8,          // W, by its rebuild from the corrected faces
    kMeansMixing = 16,    // EV, HV, by the level loop after its vertical fluxes
};
// One interior row of a running mean: ACC = w SRC + ACC at points 2..NX-1,
// SRC and ACC given at the row's point 1 (the expression of timeavg).
void mean_row(const double* SRC, double* ACC, double w);
// Interface k (1..KM-1) of EV and HV into face k + 1 of their running means.
void mixing_means_of_interface(Ctx& c, int k, double w);
// Save control and the 30-year backup at the end of every step: true after
// the last step (itf >= mxit), when the run is over and returns to the main
// program, which finalizes it.
bool restart(Ctx& c);
// Bred-vector mode.
// Reads the optional bred-vector switch "lbred" of "prepglo/data/rundata.nc" (absent: 0).
void read_bred_switch(Ctx& c);
void rescbred(Ctx& c);
void initbred(Ctx& c);
void finalize_io(Ctx& c);

}  // namespace hc
