#include "values.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "orvik_curves.h"

namespace orvik::host {

const char* const kValueFormsHelp =
    "a bare number is normalized, in 0..1 (so \"HS Q=0.7\" is normalized too); a physical value has its "
    "unit: 120Hz, 2.5kHz, 2.5k, -3dB, 0.7q (a Q), on, off";

namespace {

std::string trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A leading decimal number (sign, digits, fraction, exponent): the characters it takes, or 0.
size_t leadingNumber(std::string_view s, double& v) {
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) ++i;
    // Digits or a point first: no "inf", "nan" or hexadecimal.
    if (i >= s.size() || !((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) return 0;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc{}) return 0;
    if (negative) v = -v;
    return static_cast<size_t>(r.ptr - s.data());
}

// A leading number as leadingNumber reads it, or an infinity as levels show it ("-inf", "-oo").
size_t numberPrefix(std::string_view s, double& v) {
    static const struct {
        const char* text;
        double value;
    } kInfinite[] = {{"-inf", -HUGE_VAL}, {"-oo", -HUGE_VAL}, {"-\u221e", -HUGE_VAL},
                     {"+inf", HUGE_VAL},  {"inf", HUGE_VAL},  {"\u221e", HUGE_VAL}};
    for (const auto& k : kInfinite) {
        const size_t n = std::string_view(k.text).size();
        if (s.size() >= n && same(s.substr(0, n), k.text)) {
            v = k.value;
            return n;
        }
    }
    return leadingNumber(s, v);
}

// The factor of a unit written after a number, for a parameter shown in `unit`: 1 for the
// unit itself, 1000 for kHz (or k) of Hz; nothing for another unit.
std::optional<double> unitFactor(std::string_view written, std::string_view unit) {
    if (unit.empty()) return std::nullopt;
    if (same(written, unit)) return 1.0;
    if (same(unit, "Hz") && (same(written, "kHz") || same(written, "k"))) return 1000.0;
    return std::nullopt;
}

std::string number(double v, bool sign = false) {
    char buf[32];
    std::snprintf(buf, sizeof buf, sign ? "%+g" : "%g", v);
    return buf;
}

// A value as written: normalized, physical, or a switch position.
struct Written {
    enum class Form { Normalized, Physical, On, Off } form = Form::Normalized;
    double value = 0.0;
    std::string unit;
};

Written parseWritten(const std::string& text, const std::string& what) {
    const std::string t = trim(text);
    if (same(t, "on")) return {Written::Form::On, 1.0, {}};
    if (same(t, "off")) return {Written::Form::Off, 0.0, {}};
    double v = 0.0;
    // An infinity only with a unit: "-inf dB", as a level's display text shows the lowest.
    const size_t n = numberPrefix(t, v);
    const std::string unit = n > 0 ? trim(std::string_view(t).substr(n)) : std::string();
    if (unit.empty()) return {Written::Form::Normalized, parseNormalized(text, what), {}};
    return {Written::Form::Physical, v, unit};
}

[[noreturn]] void wrongUnit(const std::string& what, const std::string& text, const std::string& name,
                            const std::string& forms) {
    throw HostError(what + ": '" + trim(text) + "' has the wrong unit; " + name + " takes " +
                    (forms.empty() ? "only normalized values 0..1" : forms + ", or a normalized value 0..1"));
}

// ---- orvikEQ: its own curves, inverted --------------------------------------------------

const ParamCurve* knownCurve(const Plugin& plugin, int32_t index) {
    const vst2::AEffect& fx = plugin.effect();
    if (fx.uniqueID != kOrvikId || static_cast<size_t>(fx.numParams) != kNumOrvikCurves) return nullptr;
    if (!same(trim(plugin.paramName(index)), kOrvikCurves[index].name)) return nullptr;
    return &kOrvikCurves[index];
}

double curveValue(const ParamCurve& c, double x) {
    return c.kind == ParamCurve::Kind::Exponential ? c.a * std::pow(c.b, x) : c.a * x + c.b;
}

std::string physicalText(const ParamCurve& c, double v) {
    if (same(c.unit, "Hz") && v >= 1000.0) return number(v / 1000.0) + "kHz";
    return number(v, same(c.unit, "dB")) + c.unit;
}

std::string knownForms(const ParamCurve& c) {
    if (c.kind == ParamCurve::Kind::Switch) return "on, off";
    return physicalText(c, curveValue(c, 0.0)) + ".." + physicalText(c, curveValue(c, 1.0));
}

float knownValue(const ParamCurve& c, const Written& w, const std::string& text, const std::string& what) {
    const bool isSwitch = c.kind == ParamCurve::Kind::Switch;
    if (w.form == Written::Form::On || w.form == Written::Form::Off) {
        if (!isSwitch) {
            throw HostError(what + ": '" + trim(text) + "' is for switches; " + c.name + " takes " + knownForms(c));
        }
        return w.form == Written::Form::On ? 1.0f : 0.0f;
    }
    const std::optional<double> factor = isSwitch ? std::nullopt : unitFactor(w.unit, c.unit);
    if (!factor) wrongUnit(what, text, c.name, knownForms(c));
    const double v = w.value * *factor;
    double x = std::numeric_limits<double>::quiet_NaN();
    if (c.kind == ParamCurve::Kind::Linear) {
        x = (v - c.b) / c.a;
    } else if (v > 0.0) {
        x = std::log(v / c.a) / std::log(c.b);
    }
    // The ends are reached exactly, whatever the rounding of the logarithms.
    constexpr double kSlack = 1e-9;
    if (!(x >= -kSlack && x <= 1.0 + kSlack)) {
        throw HostError(what + ": " + trim(text) + " is outside " + knownForms(c));
    }
    return static_cast<float>(std::clamp(x, 0.0, 1.0));
}

// ---- another plug-in: its display texts, searched -----------------------------------------

// A display text as a number in `unit`: "120", "120 Hz", "1.3k", "-3.0 dB", "-inf".
std::optional<double> shownNumber(const std::string& text, const std::string& unit) {
    const std::string t = trim(text);
    double v = 0.0;
    const size_t n = numberPrefix(t, v);
    if (n == 0) return std::nullopt;
    const std::string_view rest = std::string_view(t).substr(n);
    std::string r = trim(rest);
    if (!r.empty() && (r[0] == 'k' || r[0] == 'K') && (r.size() == 1 || same(trim(r.substr(1)), unit))) {
        v *= 1000.0;
        r.clear();
    }
    if (!r.empty() && !same(r, unit)) return std::nullopt;
    return v;
}

// Sets a parameter back to its value when a search through its display texts ends.
struct Restore {
    const Plugin& plugin;
    int32_t index;
    float value;
    ~Restore() { plugin.setParam(index, value); }
};

std::string displayAt(const Plugin& plugin, int32_t index, double x) {
    plugin.setParam(index, static_cast<float>(x));
    return plugin.paramDisplay(index);
}

// What a parameter's display texts say about its physical values.
struct Shown {
    std::string unit;          // the label, or the unit its texts end with
    bool onOff = false;        // shows "Off" at 0 and "On" at 1
    std::string problem;       // why no number can be looked up; empty when one can
    double first = 0, last = 0;  // the values shown at 0 and 1
    std::string firstText, lastText;
};

Shown examine(const Plugin& plugin, int32_t index) {
    const Restore restore{plugin, index, plugin.getParam(index)};
    Shown s;
    s.unit = trim(plugin.paramLabel(index));
    s.firstText = trim(displayAt(plugin, index, 0.0));
    s.lastText = trim(displayAt(plugin, index, 1.0));
    if (same(s.firstText, "off") && same(s.lastText, "on")) {
        s.onOff = true;
        s.problem = "it is a switch";
        return s;
    }
    if (s.unit.empty()) {
        // Without a label, the unit the texts end with: "dB" of "-3.0 dB".
        double v = 0.0;
        const size_t n = numberPrefix(s.lastText, v);
        s.unit = n > 0 ? trim(std::string_view(s.lastText).substr(n)) : std::string();
        if (same(s.unit, "kHz")) s.unit = "Hz";
    }
    constexpr int kSteps = 64;
    std::optional<double> previous;
    std::string previousText;
    int direction = 0;
    for (int k = 0; k <= kSteps; ++k) {
        const double x = static_cast<double>(k) / kSteps;
        const std::string text = trim(displayAt(plugin, index, x));
        const std::optional<double> v = shownNumber(text, s.unit);
        const std::string at = " at " + number(x);
        if (!v) {
            s.problem = "its display text '" + text + "'" + at + " is not a number";
            return s;
        }
        if (previous && *v != *previous) {
            const int d = *v > *previous ? 1 : -1;
            if (direction != 0 && d != direction) {
                s.problem = "its display texts do not rise or fall steadily ('" + previousText + "' before '" +
                            text + "'" + at + ")";
                return s;
            }
            direction = d;
        }
        if (k == 0) s.first = *v;
        if (k == kSteps) s.last = *v;
        previous = v;
        previousText = text;
    }
    if (direction == 0) s.problem = "its display text does not change ('" + s.firstText + "')";
    return s;
}

std::string shownForms(const Shown& s) {
    if (s.onOff) return "on, off";
    if (!s.problem.empty() || s.unit.empty()) return {};
    auto withUnit = [&s](const std::string& text) {
        double v = 0.0;
        const std::string rest = text.substr(numberPrefix(text, v));
        return rest.empty() || same(rest, "k") ? text + s.unit : text;
    };
    return withUnit(s.firstText) + ".." + withUnit(s.lastText);
}

// Orders a rounded "-0" below "0", so that each is found as itself.
double ordered(double v) { return v == 0.0 && std::signbit(v) ? -std::numeric_limits<double>::denorm_min() : v; }

// The normalized value whose display shows `target`: an end of the range when it shows it,
// else the middle of the values that show it. When none does, the value shown nearest to it
// on either side stands for it (the upper one when both are as near).
float searchDisplay(const Plugin& plugin, int32_t index, const Shown& s, double target) {
    const Restore restore{plugin, index, plugin.getParam(index)};
    const double sense = s.last > s.first ? 1.0 : -1.0;
    auto shown = [&](double x) {
        return sense * ordered(shownNumber(displayAt(plugin, index, x), s.unit).value_or(0.0));
    };
    // Where `reached` starts to hold (it holds at 1): the highest x below where it does not,
    // and the lowest x where it does.
    struct Edge {
        double below, at;
    };
    auto edge = [&](auto reached) {
        if (reached(shown(0.0))) return Edge{0.0, 0.0};
        double lo = 0.0, hi = 1.0;
        for (int k = 0; k < 40 && static_cast<float>(lo) != static_cast<float>(hi); ++k) {
            const double mid = 0.5 * (lo + hi);
            (reached(shown(mid)) ? hi : lo) = mid;
        }
        return Edge{lo, hi};
    };
    double t = sense * ordered(target);
    if (shown(0.0) == t) return 0.0f;
    if (shown(1.0) == t) return 1.0f;
    const Edge past = edge([t](double v) { return v >= t; });
    if (const double above = shown(past.at); above != t) {
        const double below = past.at > 0.0 ? shown(past.below) : above;
        t = std::fabs(below - t) < std::fabs(above - t) ? below : above;
        if (shown(0.0) == t) return 0.0f;
        if (shown(1.0) == t) return 1.0f;
    }
    const double from = edge([t](double v) { return v >= t; }).at;
    const double to = edge([t](double v) { return v > t; }).at;
    const double middle = 0.5 * (from + to);
    return static_cast<float>(shown(middle) == t ? middle : from);
}

float shownValue(const Plugin& plugin, int32_t index, const Written& w, const std::string& text,
                 const std::string& what) {
    const Shown s = examine(plugin, index);
    const std::string name = trim(plugin.paramName(index));
    if (w.form == Written::Form::On || w.form == Written::Form::Off) {
        if (!s.onOff) {
            throw HostError(what + ": '" + trim(text) + "' is for switches; " + name +
                            " does not show Off and On at 0 and 1");
        }
        return w.form == Written::Form::On ? 1.0f : 0.0f;
    }
    const std::optional<double> factor = unitFactor(w.unit, s.unit);
    if (!factor) wrongUnit(what, text, name, shownForms(s));
    if (!s.problem.empty()) {
        throw HostError(what + ": " + trim(text) + " cannot be looked up: " + s.problem +
                        "; give a normalized value 0..1");
    }
    const double target = w.value * *factor;
    if (target < std::min(s.first, s.last) || target > std::max(s.first, s.last)) {
        throw HostError(what + ": " + trim(text) + " is outside " + shownForms(s) + ", the range " + name +
                        " shows");
    }
    return searchDisplay(plugin, index, s, target);
}

}  // namespace

float resolveValue(const Plugin& plugin, int32_t index, const std::string& text, const std::string& what) {
    Written w;
    try {
        w = parseWritten(text, what);
    } catch (const HostError& e) {
        // A bare number outside 0..1 may be a physical value without its unit.
        const std::string t = trim(text);
        double v = 0.0;
        if (!t.empty() && leadingNumber(t, v) == t.size()) {
            const std::string forms = physicalForms(plugin, index);
            if (!forms.empty()) throw HostError(std::string(e.what()) + "; a physical value needs its unit: " + forms);
        }
        throw;
    }
    if (w.form == Written::Form::Normalized) return static_cast<float>(w.value);
    if (const ParamCurve* c = knownCurve(plugin, index)) return knownValue(*c, w, text, what);
    return shownValue(plugin, index, w, text, what);
}

std::string physicalForms(const Plugin& plugin, int32_t index) {
    if (const ParamCurve* c = knownCurve(plugin, index)) return knownForms(*c);
    return shownForms(examine(plugin, index));
}

}  // namespace orvik::host
