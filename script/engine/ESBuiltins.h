/*
 * Declares the native classes behind the script language's standard objects. Call runs a member
 * when script calls it, with the function object telling which one, and Construct answers `new`.
 * Array and String also take over property access, so that `length` follows the elements or the
 * text. The two helpers at the end turn primitives and Qt strings into script values for these
 * members.
 */
#pragma once
// The built-in classes. Each has one instance per context; their members dispatch on the
// function object's member id.

#include "script/engine/ESEngine.h"

class ESNativeObject : public ESClass
{
public:
    ESNativeObject() : ESClass("Object") {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
};

class ESNativeFunction : public ESClass
{
public:
    ESNativeFunction() : ESClass("Function") {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
};

class ESNativeBoolean : public ESClass
{
public:
    ESNativeBoolean() : ESClass("Boolean") {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
};

class ESNativeNumber : public ESClass
{
public:
    ESNativeNumber() : ESClass("Number") {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
};

// Has no Construct of its own, so `new` on one of its functions gets the answer of ESClass; the
// same holds for ESNativeGlobal.
class ESNativeMath : public ESClass
{
public:
    ESNativeMath() : ESClass("Math") {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
};

class ESNativeGlobal : public ESClass
{
public:
    ESNativeGlobal() : ESClass("global") {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
};

// Overrides Put because storing an element at or past the end has to raise `length`.
class ESNativeArray : public ESClass
{
public:
    ESNativeArray() : ESClass("Array") {}
    void Put(ESContext &ctx, ESObject *obj, ESName *name, const ESValue &value) override;
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
};

// Overrides Get and Put because `length` is worked out from the wrapped text and cannot be
// assigned.
class ESNativeString : public ESClass
{
public:
    ESNativeString() : ESClass("String") {}
    ESValue Get(ESContext &ctx, ESObject *obj, ESName *name) override;
    void Put(ESContext &ctx, ESObject *obj, ESName *name, const ESValue &value) override;
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
};

class ESNativeDate : public ESClass
{
public:
    ESNativeDate() : ESClass("Date") {}
    ESValue Call(ESContext &ctx, ESObject *fn, ESObject *thisObj, int argc, ESValue *args) override;
    ESObject *Construct(ESContext &ctx, ESObject *fn, int argc, ESValue *args) override;
};

// Wraps a primitive in the object its kind calls for (Boolean, Number or String wrapper); an
// object stays as it is.
ESObject *ESBuiltins_Wrap(ESContext &ctx, const ESValue &v);
// Interns a built-in's text result as a value.
ESValue ESBuiltins_Text(ESContext &ctx, const QString &text);
