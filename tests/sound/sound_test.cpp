// The sound analyser against synthetic signals: a hand-set frame step and a fake waveform
// buffer in place of the host's.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "pipes/sound.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

namespace {

// A signal: the sample at time t seconds, in 8-bit units (-128..127 before the byte cut).
using Signal = std::function<double(double t)>;

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedWave_[0] = g_waveform[0];
        savedWave_[1] = g_waveform[1];
        savedDt_ = g_frameDtRaw;
        SoundReset();
        ASSERT_EQ(SoundCreate(), TRUE);
        ASSERT_EQ(SoundInit(), TRUE);
        g_waveform[0] = wave_[0];
        g_waveform[1] = wave_[1];
    }
    void TearDown() override {
        g_waveform[0] = savedWave_[0];
        g_waveform[1] = savedWave_[1];
        g_frameDtRaw = savedDt_;
        SoundReset();
    }

    // One frame of `dt` seconds; its 576 samples are taken at `rate` from the frame's start,
    // as the host does.
    void Frame(double dt, const Signal& signal, double rate = 44100.0) {
        for (int i = 0; i < SOUND_SAMPLES; ++i) {
            double v = signal(time_ + i / rate);
            int b = static_cast<int>(std::lround(std::clamp(v, -128.0, 127.0)));
            wave_[0][i] = wave_[1][i] = static_cast<unsigned char>(static_cast<signed char>(b));
        }
        g_frameDtRaw = static_cast<float>(dt);
        SoundFrame();
        time_ += dt;
    }
    // Frames for `seconds`, calling `each` after every frame.
    void Run(double seconds, double dt, const Signal& signal, const std::function<void()>& each = {}) {
        long frames = std::lround(seconds / dt);
        for (long f = 0; f < frames; ++f) {
            Frame(dt, signal);
            if (each) each();
        }
    }

    double time_ = 0.0;
    unsigned char wave_[2][SOUND_SAMPLES] = {};
    const unsigned char* savedWave_[2] = {};
    float savedDt_ = 0.0f;
};

constexpr double kDt = 1.0 / 60.0;

double Silence(double) { return 0.0; }

// A click track: a 2 kHz burst decaying over about 20 ms on every beat, none in [gapFrom, gapTo).
Signal ClickTrack(double bpm, double gapFrom = 1e9, double gapTo = 1e9) {
    return [=](double t) {
        if (t >= gapFrom && t < gapTo) return 0.0;
        double beat = 60.0 / bpm;
        double in = std::fmod(t, beat);
        return 100.0 * std::exp(-in * 150.0) * std::sin(2 * M_PI * 2000.0 * in);
    };
}

int BestBand() {
    int best = 0;
    for (int k = 1; k < SOUND_BANDS; ++k)
        if (g_sound.bands[k] > g_sound.bands[best]) best = k;
    return best;
}

// Counter steps between two readings, across the wrap at 2304.
double CounterStep(double from, double to) { return std::remainder(to - from, SOUND_COUNTER_PERIOD); }

}  // namespace

TEST_F(SoundTest, ChannelsAddWithoutFoldingOver) {
    struct Case {
        int left, right, mono;
    } cases[] = {
        {0, 0, 0},       {10, 20, 7680},     {-10, 20, 2560},      {100, -100, 0},
        {100, 100, 32512}, {127, 127, 32512}, {-100, -100, -32768}, {-128, -128, -32768},
    };
    for (const Case& c : cases) {
        unsigned char l = static_cast<unsigned char>(static_cast<signed char>(c.left));
        unsigned char r = static_cast<unsigned char>(static_cast<signed char>(c.right));
        EXPECT_EQ(SoundMonoSample(l, r), c.mono) << c.left << " + " << c.right;
    }
    // A loud sine through the frame keeps the sign of every sample.
    Frame(kDt, [](double t) { return 120.0 * std::sin(2 * M_PI * 440.0 * t); });
    for (int i = 0; i < SOUND_SAMPLES; ++i) {
        int byte = static_cast<signed char>(wave_[0][i]);
        int mono = g_sound.samples[i];
        EXPECT_TRUE((byte > 0 && mono > 0) || (byte < 0 && mono < 0) || (byte == 0 && mono == 0))
            << "sample " << i << ": " << byte << " became " << mono;
    }
    EXPECT_EQ(g_sound.sampleRead, 0);
    EXPECT_EQ(g_sound.sampleCount, SOUND_SAMPLES);
}

TEST_F(SoundTest, SineAtEachBandsCentrePeaksInThatBand) {
    // At the filters' own 22050 Hz, frame after frame of consecutive samples.
    const double rate = 22050.0, dt = SOUND_SAMPLES / rate;
    const struct {
        double hz;
        int band;
    } cases[] = {{25, 0}, {60, 1}, {125, 2}, {280, 3}, {560, 4}, {1150, 5}, {3500, 6}};
    float topAtLow = 0.0f, topAtHigh = 0.0f;
    for (const auto& c : cases) {
        SoundReset();
        SoundInit();
        time_ = 0.0;
        for (int f = 0; f < 80; ++f) Frame(dt, [&](double t) { return 30.0 * std::sin(2 * M_PI * c.hz * t); }, rate);
        EXPECT_EQ(BestBand(), c.band) << c.hz << " Hz";
        // The total level is the signal's root mean square (amplitude 60 of 128 after mixing).
        EXPECT_NEAR(g_sound.volume, 2 * 60.0 / 128.0 / std::sqrt(2.0), 0.02) << c.hz << " Hz";
        if (c.band == 1) topAtLow = g_sound.bands[7];
        if (c.band == 6) topAtHigh = g_sound.bands[7];
    }
    // The top band sums the two highest splitters: it follows the treble, not the bass.
    EXPECT_GT(topAtHigh, 10.0f * topAtLow);
}

TEST_F(SoundTest, SilenceAndSteadyOffsetGiveNoLevelsAndNoOnset) {
    Run(20.0, kDt, Silence);
    EXPECT_EQ(g_sound.onsets, 0u);
    EXPECT_EQ(g_sound.beatFlag, 0.0f);
    for (float b : g_sound.bands) EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(g_sound.volume, 0.0f);
    EXPECT_EQ(g_sound.normVolume, -1.0f);
    EXPECT_EQ(g_sound.rate, 0.0);
    EXPECT_EQ(g_sound.beatCounter, 0.0f);
    // Rows: one every 884 samples, 576 a frame.
    const long n = std::lround(20.0 / kDt);
    EXPECT_EQ(g_sound.writeRow, (576 * n / 884) % 400);
    EXPECT_EQ(g_sound.rowFill, (576 * n) % 884);

    // A constant offset is taken out by the DC blocker within a few seconds.
    Run(5.0, kDt, [](double) { return 50.0; });
    for (float b : g_sound.bands) EXPECT_LT(b, 1e-3f);
    EXPECT_LT(g_sound.volume, 1e-3f);
}

TEST_F(SoundTest, ClickTrackLocksThePeriodAndDrivesTheCounter) {
    // At 120 a minute the 0.9 s refractory time lets every second click through: one onset a
    // second, so the beat clock locks to a period of one second.
    std::vector<double> onsetTimes;
    uint32_t seen = 0;
    double lastCounter = 0.0;
    auto watch = [&] {
        ASSERT_GE(g_sound.beatCounter, 0.0f);
        ASSERT_LE(g_sound.beatCounter, 2304.0f);
        ASSERT_GE(g_sound.beatPhase, 0.0f);
        ASSERT_LE(g_sound.beatPhase, 1.0f);
        // The counter never runs backwards.
        ASSERT_GE(CounterStep(lastCounter, g_sound.beatCounter), -1e-3);
        lastCounter = g_sound.beatCounter;
        if (g_sound.onsets != seen) {
            seen = g_sound.onsets;
            onsetTimes.push_back(time_);
        }
    };
    Signal clicks = ClickTrack(120);
    Run(5.0, kDt, clicks, watch);
    EXPECT_NEAR(g_sound.period, 1.0, 0.04);
    EXPECT_NEAR(g_sound.rate, 1.0, 0.06);
    EXPECT_EQ(g_sound.beatFlag, 1.0f);

    // Locked: over ten seconds the counter advances by the rate, one a second.
    const double from = g_sound.beatCounter;
    Run(10.0, kDt, clicks, watch);
    EXPECT_NEAR(CounterStep(from, g_sound.beatCounter), 10.0, 0.3);
    ASSERT_GE(onsetTimes.size(), 12u);
    for (size_t i = 2; i < onsetTimes.size(); ++i)
        EXPECT_NEAR(onsetTimes[i] - onsetTimes[i - 1], 1.0, 0.05) << "onset " << i;

    // Near the end of its range the counter wraps at 2304 and goes on from 0.
    // Whole beats only, so the phase stays as it is.
    g_sound.counter = 2300.0 + (g_sound.counter - std::floor(g_sound.counter));
    lastCounter = g_sound.counter;
    bool wrapped = false;
    float previous = static_cast<float>(lastCounter);
    Run(8.0, kDt, clicks, [&] {
        watch();
        if (g_sound.beatCounter < previous - 1000.0f) wrapped = true;
        previous = g_sound.beatCounter;
    });
    EXPECT_TRUE(wrapped);
    EXPECT_LT(g_sound.beatCounter, 10.0f);
    EXPECT_NEAR(std::remainder(g_sound.beatCounter - g_sound.beatPhase, 1.0), 0.0, 1e-3);
}

TEST_F(SoundTest, BeatPeriodStaysWithinSixtyToOneEightyAMinute) {
    // Tempos outside the range, and a break in the music that is not a whole number of
    // beats: the period stays within 1/3..1 s, the rate is 0 before the second onset and
    // then positive and bounded, and the counter never runs backwards.
    const struct {
        const char* name;
        Signal signal;
        bool onsetsOnWholeCounts;  // false: onsets 1.5 s apart, beyond the longest period
    } cases[] = {
        {"40 a minute", ClickTrack(40), false},
        {"240 a minute", ClickTrack(240), true},
        {"120 with a 19.5 s break", ClickTrack(120, 6.0, 25.5), true},
    };
    for (const auto& c : cases) {
        SoundReset();
        SoundInit();
        time_ = 0.0;
        double last = 0.0;
        std::string bad;
        std::vector<double> phaseAfterOnset;
        uint32_t seen = 0;
        Run(40.0, kDt, c.signal, [&] {
            const bool rateOk = g_sound.onsets >= 2 ? g_sound.rate > 0.0 && g_sound.rate <= 6.0 : g_sound.rate == 0.0;
            const bool periodOk = g_sound.period >= SOUND_PERIOD_MIN && g_sound.period <= SOUND_PERIOD_MAX;
            if (bad.empty() && (!rateOk || !periodOk || CounterStep(last, g_sound.beatCounter) < -1e-3))
                bad = "at " + std::to_string(time_) + " s: rate " + std::to_string(g_sound.rate) + ", period " +
                      std::to_string(g_sound.period) + ", counter " + std::to_string(last) + " -> " +
                      std::to_string(g_sound.beatCounter);
            last = g_sound.beatCounter;
            if (g_sound.onsets != seen) {
                seen = g_sound.onsets;
                phaseAfterOnset.push_back(g_sound.beatPhase);
            }
        });
        EXPECT_EQ(bad, "") << c.name;
        ASSERT_GE(phaseAfterOnset.size(), 10u) << c.name;
        // Locked: the last onsets fall on whole counts.
        for (size_t i = phaseAfterOnset.size() - 4; c.onsetsOnWholeCounts && i < phaseAfterOnset.size(); ++i)
            EXPECT_NEAR(std::remainder(phaseAfterOnset[i], 1.0), 0.0, 0.1) << c.name << ", onset " << i;
    }
    // After the break the clock runs at one beat a second again.
    EXPECT_NEAR(g_sound.period, 1.0, 0.04);
    EXPECT_NEAR(g_sound.rate, 1.0, 0.06);
}

TEST_F(SoundTest, BeatTimingIsTheSameAfterTenDaysOfRunning) {
    // The same click track from a fresh clock and from one ten days on (a whole number of
    // hours, so nothing else differs): periods and the counter agree to the microsecond.
    std::vector<double> fresh, later;
    for (double start : {0.0, 10 * 86400.0}) {
        SoundReset();
        SoundInit();
        g_sound.clock = start;
        time_ = 0.0;
        std::vector<double>& out = start == 0.0 ? fresh : later;
        Run(12.0, kDt, ClickTrack(120), [&] {
            out.push_back(g_sound.period);
            out.push_back(g_sound.beatCounter);
        });
    }
    ASSERT_EQ(fresh.size(), later.size());
    for (size_t i = 0; i < fresh.size(); ++i) ASSERT_NEAR(fresh[i], later[i], 1e-4) << "value " << i;
}

TEST_F(SoundTest, GainBringsASteadyVolumeToOne) {
    // A steady tone for longer than the 180 s window: gain x volume tends to 1.
    const double dt = 0.05;
    Run(200.0, dt, [](double t) { return 40.0 * std::sin(2 * M_PI * 300.0 * t); });
    ASSERT_GT(g_sound.volume, 0.1f);
    EXPECT_NEAR(g_sound.gain * g_sound.volume, 1.0, 0.03);
    EXPECT_NEAR(g_sound.normVolume, 0.0, 0.03);
    // The master volume fader scales the gain by exp(2 m).
    const float gain = g_sound.gain;
    g_sound.masterVolume = 0.5f;
    Run(dt, dt, [](double t) { return 40.0 * std::sin(2 * M_PI * 300.0 * t); });
    EXPECT_NEAR(g_sound.gain / gain, std::exp(1.0), 0.01);
    EXPECT_EQ(g_sound.normVolume, 1.0f);
}

TEST_F(SoundTest, DisplayRowStaysInsideTheRing) {
    // Positions around the ring's seam and odd steps: the row read for levels and onsets is
    // always one of the 400.
    const struct {
        int writeRow;
        float pos;
        double dt;
    } cases[] = {{1, 399.9999f, 0.0}, {1, 0.0f, 0.0}, {0, 400.0f, 0.0}, {1, 399.99999f, 1e-7},
                 {0, 0.0f, 3600.0}, {399, 398.5f, 0.5}, {200, 0.0f, -1.0}};
    for (const auto& c : cases) {
        g_sound.writeRow = c.writeRow;
        g_sound.displayPos = c.pos;
        g_sound.rowFill = 0;
        Frame(c.dt, Silence);
        EXPECT_GE(g_sound.displayRow, 0) << c.writeRow << " " << c.pos;
        EXPECT_LT(g_sound.displayRow, SOUND_RING_ROWS) << c.writeRow << " " << c.pos;
        EXPECT_GE(g_sound.displayPos, 0.0f);
        EXPECT_LE(g_sound.displayPos, 400.0f);
    }
    // In steady running the newest complete row is the one shown.
    SoundReset();
    SoundInit();
    Run(3.0, kDt, ClickTrack(120));
    EXPECT_EQ(g_sound.displayRow, (g_sound.writeRow - 1 + SOUND_RING_ROWS) % SOUND_RING_ROWS);
}

TEST_F(SoundTest, CapturedBlocksAreBoundedToTheFrameBuffer) {
    EXPECT_EQ(SoundConsume(nullptr, 100, 0), SOUND_E_POINTER);
    // 1500 samples: the frame's buffer keeps 576 of them, the rows see all.
    std::vector<int16_t> block(1500);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i * 7);
    EXPECT_EQ(SoundConsume(block.data(), static_cast<DWORD>(block.size() * 2), 0), 0);
    EXPECT_EQ(g_sound.sampleCount, SOUND_SAMPLES);
    EXPECT_EQ(g_sound.sampleRead, 0);
    EXPECT_EQ(g_sound.samples[575], 575 * 7);
    EXPECT_EQ(g_sound.writeRow, 1);
    EXPECT_EQ(g_sound.rowFill, 1500 - SOUND_ROW_SIZE);
}
