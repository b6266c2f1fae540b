// The tracer budget: per step, the inventory of heat, salt and CFC that the
// time step keeps, its change, every source term and the residual, written by
// process 0 to "data/budget.txt" (docs/physics.md derives the inventory and
// the terms). On when "data/budget.on" exists at start-up. It reads the
// model's fields and never writes them; fsglo calls the hooks below only when
// c.budget.on is set, so a run without the switch file does nothing more.
#pragma once

#include <string>

#include "var/state.hpp"

namespace hc {

// At start-up, after the set-up of the masks and metrics: process 0 looks for
// the switch file and every process learns the answer; when on, allocates
// the copies and opens "data/budget.txt" for appending (one header line).
void open_budget(Ctx& c);

// The hooks, in the order of the step.
void budget_step_begin(Ctx& c);           // before stage 1
void budget_after_relaxation(Ctx& c);     // after stage 3
void budget_surface(Ctx& c);              // before stage 7
void budget_before_level1(Ctx& c, const Field& X);  // before stage 8 (C2) and stage 10 (T2)
void budget_after_airsea(Ctx& c);         // after stage 8
void budget_before_open(Ctx& c);          // before stage 9 (where it runs)
void budget_after_open(Ctx& c);           // after stage 9
void budget_after_correction(Ctx& c);     // after stage 10
void budget_step_end(Ctx& c);             // after stage 22: sums, one line

// The names of the columns of "data/budget.txt" after itf and days, and
// whether column t of tracer n is written.
bool budget_column(int n, int t);
std::string budget_column_name(int n, int t);

}  // namespace hc
