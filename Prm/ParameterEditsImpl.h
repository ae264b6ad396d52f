/*
 * Gives Parameter<T> its undoable edits and the whole-state copies they rely on. The command
 * operations only build an edit for this parameter and push it onto a Bsc::CompositeCommand. Each
 * edit records what it needs in capture(), changes the parameter in apply() and puts the recorded
 * state back in revert(), all through the ordinary keyframe calls. Apply and revert work only on
 * what capture recorded. Wholesale copies (assignment, memento import, keyframe-data copy) share
 * copyAnimationStateFrom and then send a single parameterAssigned notification.
 */
#pragma once

// Prm::Parameter<T>: command operations, the edits' steps, whole-state
// copies and the memento. Included by Prm/Parameter.h.

#include <Bsc/Command.h>

#include <boost/make_shared.hpp>

#include <typeinfo>

namespace Prm {

// ---- whole-state copies ----

template <typename T>
void Parameter<T>::copyAnimationStateFrom(const Parameter& other, bool withDefaultInterpolation)
{
    // Copies the keyframed flag, every view's data, the split state and both extrapolations; names
    // and flags are not touched here, which is why doImportState copies them separately.
    m_keyframed = other.m_keyframed;
    m_views = other.m_views;
    m_split = other.m_split;
    m_splittable = other.m_splittable;
    // assignFrom and doImportState pass true; vCopyKeyframeDataFrom passes false, so the target
    // keeps its own default interpolation.
    if (withDefaultInterpolation)
        m_defaultInterpolation = other.m_defaultInterpolation;
    m_extrapolationBefore = other.m_extrapolationBefore;
    m_extrapolationAfter = other.m_extrapolationAfter;
}

template <typename T>
void Parameter<T>::assignFrom(const ParameterWithoutType& other)
{
    // The untyped part is copied even when other holds a different T; in that case, and for
    // self-assignment, the typed part and the notification are skipped.
    ParameterWithoutType::assignFrom(other);
    const auto* typed = dynamic_cast<const Parameter<T>*>(&other);
    if (!typed || typed == this)
        return;
    copyAnimationStateFrom(*typed, true);
    ParameterChange::parameterAssigned(*this);
}

template <typename T>
boost::shared_ptr<Bsc::MementoBase> Parameter<T>::exportState() const
{
    // doImportState later reads the state back from the memento's parameter member.
    return boost::make_shared<ParameterMemento>(*this);
}

template <typename T>
void Parameter<T>::doImportState(boost::shared_ptr<Bsc::MementoBase> memento)
{
    const auto* snapshot = dynamic_cast<const ParameterMemento*>(memento.get());
    // A memento of another kind, such as one from a parameter of another T, throws before anything
    // is changed.
    if (!snapshot)
        throw std::bad_cast();
    copyNamesAndFlagsFrom(snapshot->parameter);
    copyAnimationStateFrom(snapshot->parameter, true);
    // Listeners are told once, after names, flags and keys are all in place.
    ParameterChange::parameterAssigned(*this);
}

template <typename T>
void Parameter<T>::vCopyKeyframeDataFrom(const ParameterWithoutType* source)
{
    // A null source, a source of another T, or this parameter itself leaves everything as it is
    // and sends no notification.
    const auto* typed = dynamic_cast<const Parameter<T>*>(source);
    if (!typed || typed == this)
        return;
    copyAnimationStateFrom(*typed, false);
    ParameterChange::parameterAssigned(*this);
}

template <typename T>
void Parameter<T>::vDeleteAllKeyframes(const View& view)
{
    // Nothing happens for an unkeyed parameter, or for a splittable one whose view has no data of
    // its own, so targetData is never reached for such a view.
    if (!isKeyframed() || (splittable() && !hasViewData(view)))
        return;
    PVData& data = targetData(view);
    {
        // The lock covers only the check and the swap; the change is emitted after it is released,
        // and an already empty view emits nothing.
        const typename PVData::Lock lock(data.mutex);
        if (data.keyframes.isEmpty())
            return;
        data.keyframes = KeyframeVector();
    }
    ParameterChange change(ParameterChange::AllKeyframesRemoved, this, 0u);
    emitChange(change);
}

// ---- command operations ----

template <typename T>
void Parameter<T>::vSetInterpolationCommand(Interpolation interpolation, Context context, Bsc::CompositeCommand& command)
{
    // Each command operation below only builds an edit and pushes it; nothing on the parameter
    // changes here.
    command.push_back(new ParameterInterpolationEdit<T>(this, context, interpolation));
}

template <typename T>
void Parameter<T>::vSetInterpolationDataCommand(Bsc::CompositeCommand& command, IType itype, const KeyframeIndex& index)
{
    command.push_back(new ParameterInterpolationDataEdit<T>(this, index, itype));
}

template <typename T>
void Parameter<T>::vSetExtrapolationBeforeCommand(Extrapolation extrapolation, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterExtrapolationBeforeEdit<T>(this, extrapolation));
}

template <typename T>
void Parameter<T>::vSetExtrapolationAfterCommand(Extrapolation extrapolation, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterExtrapolationAfterEdit<T>(this, extrapolation));
}

template <typename T>
void Parameter<T>::vAddKeyframeCommand(const Context::Explicit& context, Bsc::CompositeCommand& command)
{
    // An explicit context keys just its own view; the Frame overload keys every view that
    // AnimationState::viewsToKey names.
    command.push_back(new ParameterAddKeyEdit<T>(this, Frame::fromTime(context.time), {context.view}));
}

template <typename T>
void Parameter<T>::vAddKeyframeCommand(const Frame& frame, const AnimationState& state, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterAddKeyEdit<T>(this, frame, state.viewsToKey()));
}

template <typename T>
void Parameter<T>::createKeyframeDeletion(const Context::Explicit& context, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterDeleteKeyEdit<T>(this, Frame::fromTime(context.time), {context.view}));
}

template <typename T>
void Parameter<T>::createKeyframeDeletion(const Frame& frame, const AnimationState& state, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterDeleteKeyEdit<T>(this, frame, state.viewsToKey()));
}

template <typename T>
void Parameter<T>::vDeleteAllKeyframesCommand(const View& view, Bsc::CompositeCommand& command)
{
    command.push_back(new ParameterDeleteAllKeysEdit<T>(this, view));
}

template <typename T>
bool Parameter<T>::bAddConstrainedParameterCommand(ParameterWithoutType* slave, Bsc::CompositeCommand& command)
{
    // The return value is true only when slave is a Parameter<T> of this same T.
    auto* typedSlave = dynamic_cast<Parameter<T>*>(slave);
    command.push_back(new ParameterAddConstrainedParameterEdit<T>(this, typedSlave));
    return typedSlave != nullptr;
}

// ---- edits ----

template <typename T>
void ParameterInterpolationEdit<T>::capture()
{
    // Saves the interpolation in force at the context and, when a key sits exactly there, that
    // key's whole itype, which vSetInterpolation would rebuild.
    Parameter<T>& parameter = *this->target();
    m_old = parameter.interpolation(m_context);
    if (parameter.bKeyframeAt(Context::Explicit(m_context)))
        m_oldSegment = parameter.keyframe(parameter.keyframeIndexForTime(m_context), m_context.view).itype;
}

template <typename T>
void ParameterInterpolationEdit<T>::revert()
{
    Parameter<T>& parameter = *this->target();
    // vSetInterpolation rebuilds the key's itype from the following key, so the saved itype is
    // written back afterwards wherever it differs.
    parameter.vSetInterpolation(m_old, m_context);
    if (!m_oldSegment)
        return;
    const unsigned int index = parameter.keyframeIndexForTime(m_context);
    if (index != NO_KEYFRAME && parameter.keyframe(index, m_context.view).itype != *m_oldSegment)
        parameter.vSetInterpolationData(*m_oldSegment, index, m_context.view);
}

template <typename T>
void ParameterAddKeyEdit<T>::capture()
{
    Parameter<T>& parameter = *this->target();
    // Only views lacking a key at the frame are kept, so revert deletes just the keys this edit
    // made.
    for (const View& view : m_views) {
        if (!parameter.bKeyframeAt(contextIn(view)))
            m_addedViews.push_back(view);
    }
}

template <typename T>
void ParameterAddKeyEdit<T>::apply()
{
    Parameter<T>& parameter = *this->target();
    // A parameter with a master gets no keys here and m_keysAdded is not set, so revert then does
    // nothing.
    if (m_addedViews.empty() || parameter.masterParameter())
        return;
    // Cleared so that a repeated apply does not record the same key twice.
    m_reshaped.clear();
    for (const View& view : m_addedViews) {
        const unsigned int count = parameter.keyframeCount(view);
        if (count > 0) {
            const KeyframeData<T> last = parameter.keyframe(count - 1, view);
            // Appending after the last key makes insertKeyframe rebuild that key's itype; e.g.
            // with keys at 0 and 10 and the frame at 20, key 10's time and itype are saved for
            // revert.
            if (last.time < m_frame.time())
                m_reshaped.push_back({view, last.time, last.itype});
        }
        parameter.iAddKeyframe(contextIn(view));
    }
    m_keysAdded = true;
}

template <typename T>
void ParameterAddKeyEdit<T>::revert()
{
    Parameter<T>& parameter = *this->target();
    if (!m_keysAdded)
        return;
    // Keys are deleted first; then each reshaped former last key gets its saved itype back if it
    // differs.
    for (const View& view : m_addedViews)
        parameter.vDeleteKeyframe(contextIn(view));
    for (const ReshapedKey& reshaped : m_reshaped) {
        const unsigned int index = parameter.keyframeIndexForTime(Context(reshaped.time, reshaped.view, 3));
        if (index != NO_KEYFRAME && parameter.keyframe(index, reshaped.view).itype != reshaped.segment)
            parameter.vSetInterpolationData(reshaped.segment, index, reshaped.view);
    }
    m_keysAdded = false;
}

template <typename T>
void ParameterDeleteKeyEdit<T>::capture()
{
    Parameter<T>& parameter = *this->target();
    for (const View& view : m_views) {
        const Context::Explicit at = contextIn(view);
        // Views with no key at the frame are skipped, so apply and revert touch only keys that
        // existed.
        if (!parameter.bKeyframeAt(at))
            continue;
        const unsigned int index = parameter.keyframeIndexForTime(at);
        // The static value is saved because vDeleteKeyframe overwrites it when deleting a view's
        // only key; the previous key's itype is saved because re-adding a key at the end reshapes
        // its predecessor.
        DeletedKey deleted{view, parameter.keyframe(index, view), boost::none, parameter.value(view)};
        if (index > 0 && index != NO_KEYFRAME)
            deleted.previousSegment = parameter.keyframe(index - 1, view).itype;
        m_deleted.push_back(deleted);
    }
}

template <typename T>
void ParameterDeleteKeyEdit<T>::apply()
{
    Parameter<T>& parameter = *this->target();
    // Deletes by time and view, not by the saved index.
    for (const DeletedKey& deleted : m_deleted)
        parameter.vDeleteKeyframe(contextIn(deleted.view));
}

template <typename T>
void ParameterDeleteKeyEdit<T>::revert()
{
    Parameter<T>& parameter = *this->target();
    for (const DeletedKey& deleted : m_deleted) {
        const Context::Explicit at = contextIn(deleted.view);
        // iAddKeyframe stores the currently evaluated value, so vSetValue puts the saved value on
        // that key and yields its index; it returns NO_KEYFRAME only for an unkeyed parameter or a
        // non-finite time.
        parameter.iAddKeyframe(at);
        const unsigned int index = parameter.vSetValue(deleted.key.value, at);
        if (index == NO_KEYFRAME)
            continue;
        parameter.vSetInterpolationData(deleted.key.itype, index, deleted.view);
        if (deleted.previousSegment && index > 0
            && parameter.keyframe(index - 1, deleted.view).itype != *deleted.previousSegment)
            parameter.vSetInterpolationData(*deleted.previousSegment, index - 1, deleted.view);
        // The static value goes back last, after the key is restored.
        parameter.setValue(deleted.staticValue, deleted.view);
    }
}

template <typename T>
void ParameterDeleteAllKeysEdit<T>::capture()
{
    Parameter<T>& parameter = *this->target();
    // One single-key deletion edit is made per key from its time, plus a copy of each key for the
    // itype pass in revert.
    const unsigned int count = parameter.keyframeCount(m_view);
    for (unsigned int i = 0; i < count; ++i) {
        const Context at = parameter.keyframeTime(i, m_view);
        m_keys.push_back(parameter.keyframe(i, m_view));
        m_keyDeletions.push_back(
            std::make_unique<ParameterDeleteKeyEdit<T>>(&parameter, at.time, std::vector<View>{at.view}));
    }
}

template <typename T>
void ParameterDeleteAllKeysEdit<T>::apply()
{
    // Runs the deletions in ascending time order.
    for (const auto& deletion : m_keyDeletions)
        deletion->doIt();
}

template <typename T>
void ParameterDeleteAllKeysEdit<T>::revert()
{
    Parameter<T>& parameter = *this->target();
    // Undoing re-adds the keys in ascending order, each after the current last one, so
    // insertKeyframe reshapes its predecessor; the loop below writes every saved itype back where
    // it differs.
    for (const auto& deletion : m_keyDeletions)
        deletion->undoIt();
    for (const KeyframeData<T>& key : m_keys) {
        const unsigned int index = parameter.keyframeIndexForTime(Context(key.time, m_view, 3));
        if (index != NO_KEYFRAME && parameter.keyframe(index, m_view).itype != key.itype)
            parameter.vSetInterpolationData(key.itype, index, m_view);
    }
}

template <typename T>
ParameterAddConstrainedParameterEdit<T>::ParameterAddConstrainedParameterEdit(Parameter<T>* master, Parameter<T>* slave)
    : TypedParameterEdit<T>(master), m_slave(slave), m_backup(std::make_unique<Parameter<T>>())
{
    // The backup is a fresh Parameter<T> with empty names that only holds the slave's keyframe
    // data.
    m_backup->setDisplayName(QString());
    m_backup->setScriptName(QString());
}

template <typename T>
void ParameterAddConstrainedParameterEdit<T>::capture()
{
    // find fills hold, which stays in scope while the returned pointer is used; a slave that is
    // not found is not backed up.
    boost::shared_ptr<ParameterSet> hold;
    if (ParameterWithoutType* slave = m_slave.find(hold))
        m_backup->vCopyKeyframeDataFrom(slave);
}

template <typename T>
void ParameterAddConstrainedParameterEdit<T>::apply()
{
    boost::shared_ptr<ParameterSet> hold;
    // Records a failed constraint, so that revert leaves the slave untouched.
    m_notConstrained = !this->target()->bAddConstrainedParameter(m_slave.find(hold));
}

template <typename T>
void ParameterAddConstrainedParameterEdit<T>::revert()
{
    boost::shared_ptr<ParameterSet> hold;
    ParameterWithoutType* slave = m_slave.find(hold);
    if (m_notConstrained || !slave)
        return;
    // Unconstrains the slave, then copies back its saved keys; its default interpolation is kept
    // because vCopyKeyframeDataFrom passes false.
    slave->bUnconstrain();
    slave->vCopyKeyframeDataFrom(m_backup.get());
}

} // namespace Prm
