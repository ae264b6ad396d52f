// The key container keeps times and values apart from the segment shapes,
// which keys share by number: whatever edits it goes through, it holds what a
// plain vector of whole keys holds, bit for bit, and copies stay as they were.
#include "ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {

using Prm::IType;
using Prm::Time;
using Key = Prm::KeyframeData<double>;
using Model = std::vector<Key>;

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameKey(const Key& a, const Key& b)
{
    if (!sameBits(a.time.toDouble(), b.time.toDouble()) || !sameBits(a.value, b.value)
        || a.itype.interpolation != b.itype.interpolation)
        return false;
    for (std::size_t i = 0; i < a.itype.data.size(); ++i) {
        if (!sameBits(a.itype.data[i], b.itype.data[i]))
            return false;
    }
    return true;
}

void expectHolds(const Prm::KeyframeList<double>& list, const Model& model, int step)
{
    ASSERT_EQ(list.size(), int(model.size())) << "after step " << step;
    int i = 0;
    for (const Key& key : list) {
        ASSERT_TRUE(sameKey(key, model[std::size_t(i)])) << "key " << i << " after step " << step;
        ASSERT_TRUE(sameBits(list.timeAt(i).toDouble(), key.time.toDouble()));
        ASSERT_TRUE(sameBits(list.valueAt(i), key.value));
        ++i;
    }
}

IType shape(Prm::Interpolation interpolation, std::array<double, 4> data)
{
    IType itype;
    itype.interpolation = interpolation;
    itype.data = data;
    return itype;
}

// Shapes that compare equal as numbers but not as bits, NaN handles, and the
// common shapes keys share.
std::vector<IType> shapePool()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {shape(Prm::InterpolationConstant, {}),
            shape(Prm::InterpolationLinear, {}),
            shape(Prm::InterpolationBezier, Prm::LINEAR_BEZIER_HANDLES),
            shape(Prm::InterpolationBezier, {0.0, 0.0, 1.0, 1.0}),
            shape(Prm::InterpolationBezier, {-0.0, 0.0, 1.0, -0.0}),
            shape(Prm::InterpolationConstant, {-0.0, 0.0, 0.0, 0.0}),
            shape(Prm::InterpolationSmooth, {nan, 1.0, nan, 2.0})};
}

TEST(KeyframeList, HoldsWhatAVectorOfWholeKeysHoldsThroughAnyEdits)
{
    const std::vector<IType> pool = shapePool();
    std::mt19937 random(11);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    // A shape of the pool, or one never seen before (the table grows, and is
    // then cleared of shapes no key has any more).
    const auto anyShape = [&] {
        const int pick = below(int(pool.size()) + 2);
        if (pick < int(pool.size()))
            return pool[std::size_t(pick)];
        return shape(Prm::InterpolationBezier, {random() / 1e9, 0.5, 0.5, random() / 1e9});
    };

    Prm::KeyframeList<double> list;
    Model model;
    std::vector<std::pair<Prm::KeyframeList<double>, Model>> copies;
    for (int step = 0; step < 20000; ++step) {
        const int n = int(model.size());
        // Some 40 keys: a table of shapes that fills up and is cleared often.
        const int operation = n >= 40 && below(2) == 0 ? 4 : below(4);
        if (operation == 0 || n == 0) {
            const int at = below(n + 1);
            const Key key{Time::fromDouble(step), double(below(7)), anyShape()};
            list.insert(at, key);
            model.insert(model.begin() + at, key);
        } else if (operation == 1) {
            const int at = below(n);
            const IType itype = anyShape();
            list.setShape(at, itype);
            model[std::size_t(at)].itype = itype;
        } else if (operation == 2) {
            const int at = below(n);
            const double value = below(3) == 0 ? -0.0 : double(step);
            list.setValue(at, value);
            model[std::size_t(at)].value = value;
        } else if (operation == 3) {
            list.append(Key{Time::fromDouble(-step), double(step), model.back().itype});
            model.push_back(list.last());
        } else {
            const int at = below(n);
            list.remove(at);
            model.erase(model.begin() + at);
        }
        expectHolds(list, model, step);
        if (step % 1000 == 0)
            copies.emplace_back(list, model);
    }
    for (const auto& [copy, itsModel] : copies)
        expectHolds(copy, itsModel, -1);
    expectHolds(Prm::KeyframeList<double>(model), model, -1);
}

// The same through a parameter: each key gives back the very shape it was given.
TEST(KeyframeList, ParameterKeysKeepTheirShapesBitForBit)
{
    Prm::Parameter<double> parameter;
    const std::vector<IType> pool = shapePool();
    // Keys first: adding a key reshapes the one before it.
    for (std::size_t i = 0; i < pool.size(); ++i)
        parameter.vSetValue(double(i), Prm::Context(Time::fromDouble(double(i)), Prm::View(0), 3));
    for (std::size_t i = 0; i < pool.size(); ++i)
        parameter.vSetInterpolationData(pool[i], unsigned(i), Prm::View(0));
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const Key key = parameter.keyframe(unsigned(i), Prm::View(0));
        EXPECT_TRUE(sameKey(key, Key{Time::fromDouble(double(i)), double(i), pool[i]})) << "key " << i;
    }
}

// Thousands of keys, put in and taken out in the orders a script uses: the
// list holds what a sorted vector holds, searches find what a plain binary
// search finds, copies taken along the way stay as they were, and the keys
// two lists share at either end are told as a plain comparison tells them.
struct Order
{
    const char* name;
    // The order of the times 0 to n - 1 put in, and of the keys taken out
    // (by their index among those left).
    std::function<std::vector<int>(int n, std::mt19937& random)> inserts;
    std::function<int(int left, std::mt19937& random)> removal;
};

void PrintTo(const Order& order, std::ostream* out)
{
    *out << order.name;
}

class KeyframeListOrders : public ::testing::TestWithParam<Order>
{
};

std::vector<int> ascending(int n)
{
    std::vector<int> times(std::size_t(n), 0);
    for (int i = 0; i < n; ++i)
        times[std::size_t(i)] = i;
    return times;
}

std::pair<int, int> plainSameEnds(const Model& a, const Model& b)
{
    const int n = int(std::min(a.size(), b.size()));
    int front = 0;
    while (front < n && sameKey(a[std::size_t(front)], b[std::size_t(front)]))
        ++front;
    int back = 0;
    while (back < n - front && sameKey(a[a.size() - 1 - std::size_t(back)], b[b.size() - 1 - std::size_t(back)]))
        ++back;
    return {front, back};
}

std::vector<Order> keyOrders()
{
    return {
        Order{"DescendingThenFromTheFront",
              [](int n, std::mt19937&) {
                  std::vector<int> times = ascending(n);
                  std::reverse(times.begin(), times.end());
                  return times;
              },
              [](int, std::mt19937&) { return 0; }},
        Order{"AscendingThenFromTheBack", [](int n, std::mt19937&) { return ascending(n); },
              [](int left, std::mt19937&) { return left - 1; }},
        Order{"RandomThenRandom",
              [](int n, std::mt19937& random) {
                  std::vector<int> times = ascending(n);
                  std::shuffle(times.begin(), times.end(), random);
                  return times;
              },
              [](int left, std::mt19937& random) { return std::uniform_int_distribution<int>(0, left - 1)(random); }},
        Order{"BothEndsThenTheMiddle",
              [](int n, std::mt19937&) {
                  std::vector<int> times;
                  for (int i = 0; i < n / 2; ++i)
                      times.insert(times.end(), {n / 2 - 1 - i, n / 2 + i});
                  return times;
              },
              [](int left, std::mt19937&) { return left / 2; }}};
}

TEST_P(KeyframeListOrders, HoldWhatASortedVectorHolds)
{
    constexpr int n = 3000;
    const std::vector<IType> pool = shapePool();
    std::mt19937 random(3);
    Prm::KeyframeList<double> list;
    Model model;
    std::vector<std::pair<Prm::KeyframeList<double>, Model>> copies;
    const auto check = [&](int step) {
        expectHolds(list, model, step);
        for (const auto& [copy, itsModel] : copies) {
            const auto ends = list.sameEnds(copy);
            EXPECT_EQ(ends, plainSameEnds(model, itsModel)) << "step " << step;
            EXPECT_EQ(copy.sameEnds(list), ends) << "step " << step;
        }
        for (double time : {-1.0, 0.0, 0.5, n / 3.0, n / 2.0 + 0.5, n - 1.0, double(n)}) {
            const auto later = std::lower_bound(model.begin(), model.end(), time,
                                                [](const Key& key, double t) { return key.time.toDouble() < t; });
            EXPECT_EQ(Prm::detail::lowerBound(list, Time::fromDouble(time)), int(later - model.begin()))
                << "at " << time << " after step " << step;
        }
    };
    int step = 0;
    for (int time : GetParam().inserts(n, random)) {
        const Key key{Time::fromDouble(time), double(time % 7), pool[std::size_t(time) % pool.size()]};
        const auto earlier = [](const Key& a, const Key& b) { return a.time.toDouble() < b.time.toDouble(); };
        const auto at = std::lower_bound(model.begin(), model.end(), key, earlier);
        list.insert(int(at - model.begin()), key);
        model.insert(at, key);
        if (++step % 500 == 0) {
            check(step);
            copies.emplace_back(list, model);
        }
    }
    check(step);
    while (!model.empty()) {
        const int at = GetParam().removal(int(model.size()), random);
        list.remove(at);
        model.erase(model.begin() + at);
        if (++step % 500 == 0)
            check(step);
    }
    check(step);
    for (const auto& [copy, itsModel] : copies)
        expectHolds(copy, itsModel, -1);
}

// The same through a parameter, with keys set again at times that have one:
// what it holds, reads and writes is what a map of times to values tells,
// and its text form reads back into the same parameter.
class ParameterKeyOrders : public ::testing::TestWithParam<Order>
{
};

TEST_P(ParameterKeyOrders, HoldWhatAMapOfTimesHolds)
{
    constexpr int n = 3000;
    std::mt19937 random(5);
    Prm::Parameter<double> parameter;
    std::map<double, double> model;
    const auto check = [&](const char* when) {
        ASSERT_EQ(parameter.keyframeCount(Prm::View(0)), unsigned(model.size())) << when;
        unsigned int index = 0;
        for (const auto& [time, value] : model) {
            const Key key = parameter.keyframe(index, Prm::View(0));
            ASSERT_EQ(key.time.toDouble(), time) << when;
            ASSERT_EQ(key.value, value) << when;
            ASSERT_EQ(parameter.keyframeIndexForTime(testing_support::at(time)), index) << when;
            ++index;
        }
    };
    for (int time : GetParam().inserts(n, random)) {
        parameter.vSetValue(double(time % 7), testing_support::at(time));
        model[time] = time % 7;
        if (time % 3 == 0) { // again at the same time
            parameter.vSetValue(-double(time), testing_support::at(time));
            model[time] = -time;
        }
    }
    check("after the inserts");
    Prm::Parameter<double> reread;
    testing_support::streamIn(reread, testing_support::streamOut(parameter));
    EXPECT_EQ(testing_support::describe(reread), testing_support::describe(parameter));
    int step = 0;
    while (!model.empty()) {
        const int left = int(model.size());
        const auto gone = std::next(model.begin(), GetParam().removal(left, random));
        parameter.vDeleteKeyframe(testing_support::exactlyAt(gone->first));
        model.erase(gone);
        if (++step % 250 == 0)
            check("while deleting");
    }
    check("after the deletions");
}

INSTANTIATE_TEST_SUITE_P(Orders, ParameterKeyOrders, ::testing::ValuesIn(keyOrders()),
    [](const ::testing::TestParamInfo<Order>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Orders, KeyframeListOrders, ::testing::ValuesIn(keyOrders()),
    [](const ::testing::TestParamInfo<Order>& info) { return std::string(info.param.name); });

} // namespace
