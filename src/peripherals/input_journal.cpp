/*
 * Holds the shared journal pointer; while null, key changes go unrecorded.
 */
#include "peripherals/input_journal.h"

InputJournal* ActiveJournal = nullptr;
