// The dispatch tables of the built-in functions and dot-functions: how each
// built-in's value becomes the expression's value, and its handler.  A code
// without a handler here is reported as an unavailable built-in.
#include "script/InterpreterW.h"

using namespace KyToken;

InterpreterW::ResultKind InterpreterW::builtInResultKind(int32_t code)
{
    switch (code) {
    case 53:
    case 58:
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 78:
    case 79:
    case 92:
    case 101:
    case 108:
    case 109:
    case 117:
    case 118:
    case 119:
    case 120:
    case 121:
    case 123:
    case 131:
    case 138:
    case 142:
    case 143:
    case 145:
    case 146:
    case 147:
    case 148:
    case 149:
    case 161: return ResultKind::Integer;
    case 67:
    case 68:
    case 71:
    case 77:
    case 88:
    case 90:
    case 93:
    case 96:
    case 122:
    case 126:
    case 127: return ResultKind::String;
    case 70:
    case 72:
    case 73:
    case 81:
    case 82:
    case 86:
    case 89:
    case 113:
    case 114:
    case 116:
    case 124:
    case 125:
    case 136:
    case 150:
    case 151:
    case 152:
    case 153:
    case 154:
    case 155:
    case 156:
    case 157:
    case TT_getEngineVar: return ResultKind::WritesResult;
    case TT_getValueFloat: return ResultKind::FloatMinusOne;
    case 65:
    case 139:
    case 141:
    case 158:
    case 159:
    case TT_ProgressMessage:
    case TT_addTarget:
    case TT_addTarget_ASync: return ResultKind::Unchanged;
    default: return ResultKind::NotBuiltIn;
    }
}

InterpreterW::BuiltInHandler InterpreterW::builtInHandler(int32_t code)
{
    switch (code) {
    default: return nullptr;
    }
}

InterpreterW::DotFunctionHandler InterpreterW::dotFunctionHandler(int32_t code)
{
    switch (code) {
    default: return nullptr;
    }
}
