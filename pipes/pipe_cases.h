// The evaluation cases of the built pipe types, one function per type, reached through the
// pipe-type registry (PipeCasesInstall). Each follows the shared shape: choose the output,
// read the settings from their base values, evaluate the once-per-pipe parameters at
// element 0, then the per-element parameters and components element by element.
#pragma once

struct PipeInstance;

// Computing from the parameters alone.
int PipeCaseSinus(PipeInstance* p);
int PipeCaseFilter(PipeInstance* p);
int PipeCaseSum(PipeInstance* p);
int PipeCaseFader(PipeInstance* p);
int PipeCaseSwitch(PipeInstance* p);
int PipeCaseProduct(PipeInstance* p);
int PipeCaseAdder(PipeInstance* p);
int PipeCaseDelayline(PipeInstance* p);
int PipeCaseTimer(PipeInstance* p);
int PipeCaseFunction(PipeInstance* p);
int PipeCaseStep(PipeInstance* p);
int PipeCase2Fader(PipeInstance* p);

// Reading the sound analyser, the beat taps, the keyboard and the joystick.
int PipeCaseBeatPhase(PipeInstance* p);
int PipeCaseBeatOption(PipeInstance* p);
int PipeCaseSoundWave(PipeInstance* p);
int PipeCaseVolume(PipeInstance* p);
int PipeCaseNarrowBand(PipeInstance* p);
int PipeCaseWideBand(PipeInstance* p);
int PipeCaseHwInput(PipeInstance* p);
// "Ritmfrek" has no case: its output keeps its values.
int PipeCaseNone(PipeInstance* p);

// Delayline bounds: the period never goes below this, and no more samples than the ring
// holds are written in one frame.
constexpr float DELAY_PERIOD_MIN = 0.0004f;
