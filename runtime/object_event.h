/*
 * Ties events to their subscribers through linked lists whose elements know their owner. A
 * subscriber sits in the list inside an ObjectEvent, and that list points back to the event, so
 * GetWatched needs no pointer of its own. Either side may be destroyed first, since both
 * destructors unlink.
 */
#pragma once
// Events an object publishes ("onCursorDown", ...) and the subscribers that
// run when one fires.

#include <cstdint>

#include "foundation/list.h"
#include "script/value.h"

class ObjectEvent;
class ObjectEventList;
class SubscriberList;

class NotificationSubscriber : public element<SubscriberList, NotificationSubscriber> {
public:
    NotificationSubscriber() = default;
    NotificationSubscriber(const NotificationSubscriber&) = delete;
    NotificationSubscriber& operator=(const NotificationSubscriber&) = delete;
    virtual ~NotificationSubscriber() { unlink(); }
    virtual void Notify(const ScriptValue* const* args, const int* counts, int number) = 0;
    ObjectEvent* GetWatched() const;
};

class SubscriberList : public list<SubscriberList, NotificationSubscriber> {
public:
    ObjectEvent* event = nullptr;
};

class ObjectEvent : public element<ObjectEventList, ObjectEvent> {
public:
    const char* name = "";         // owned by the kind
    const char* description = "";  // owned by the kind
    const char* arguments = "";    // owned by the kind, "cursor,hit,x,y"
    SubscriberList subscribers;
    int32_t fired = 0;

    // Copying is deleted because a copied list would still point to the other event.
    ObjectEvent() { subscribers.event = this; }
    ObjectEvent(const ObjectEvent&) = delete;
    ObjectEvent& operator=(const ObjectEvent&) = delete;
    ~ObjectEvent() {
        // Comes first so that no subscriber keeps an owner inside a destroyed event.
        list_unlink_all(subscribers);
        unlink();
    }
    void Fire(const ScriptValue* const* args, const int* counts, int number);
};

class ObjectEventList : public list<ObjectEventList, ObjectEvent> {};

inline ObjectEvent* NotificationSubscriber::GetWatched() const { return owner ? owner->event : nullptr; }
