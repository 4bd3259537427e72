-- The TV7R45 board's protocol in Wireshark: names the command of each SET_REPORT of the feature
-- report (its arguments, or a data report of an upload) and decodes each GET_REPORT's reply
-- (the reply marker, the word, and what it means: "CMD_GET_VERSION → 1.0.9"). A post-dissector
-- over the USB dissector's control transfers: Linux usbmon (link types 220, 189) and Windows
-- USBPcap (249). The board is the device whose descriptor reads 03eb:6202; in a capture without
-- descriptors every device's feature reports are read as the board's.

local BOARD_VENDOR, BOARD_PRODUCT = 0x03EB, 0x6202
local COMMAND_MARKER, REPLY_MARKER = 0x55, 0xA5
local SET_REPORT, GET_REPORT, FEATURE_REPORT = 0x09, 0x01, 3
local USBPCAP_SETUP_SIZE, USBPCAP_STAGE_SETUP, USBPCAP_STAGE_DATA = 8, 0, 1

local COMMANDS = {
  [1] = "CMD_IDENTIFY", [2] = "CMD_GET_VERSION", [6] = "CMD_BEGIN_UPDATE",
  [7] = "CMD_GET_APP_VERSION", [8] = "CMD_PORT_SET", [9] = "CMD_PORT_READ",
  [10] = "CMD_PORT_CLEAR", [11] = "CMD_SET_MODE", [12] = "CMD_GET_STATE",
}
-- Bytes of each command's reply; commands without one are absent.
local REPLY_SIZES = { [1] = 2, [2] = 4, [7] = 4, [9] = 4, [12] = 4 }
local PORTS = { [1] = "PORT_OUTPUTS", [2] = "PORT_INPUTS1", [3] = "PORT_INPUTS2" }
local DEVICE_CODES = { [0x5A0E] = "DEVCODE_APP", [0x5A05] = "DEVCODE_APP_OLD",
                       [0x5A02] = "DEVCODE_BOOT" }
local MODE_TEST, MODE_WORKING = 10, 0
-- Bits 1 to 3 of the state word: any of them set is test mode.
local STATE_TEST_SHIFT, STATE_TEST_SPAN = 2, 8

local proto = Proto("tv7r45", "TV7R45 board protocol")
local pf = {
  command = ProtoField.uint8("tv7r45.command", "Command", base.DEC, COMMANDS),
  arg1 = ProtoField.uint32("tv7r45.arg1", "arg1", base.HEX),
  arg2 = ProtoField.uint32("tv7r45.arg2", "arg2", base.HEX),
  data = ProtoField.uint32("tv7r45.data_report", "Data report bytes", base.DEC),
  marker = ProtoField.bool("tv7r45.marker", "Reply marker 0xA5"),
  reply_to = ProtoField.uint8("tv7r45.reply_to", "Reply to", base.DEC, COMMANDS),
  word = ProtoField.uint32("tv7r45.word", "Reply word", base.HEX),
  summary = ProtoField.string("tv7r45.summary", "Summary"),
}
proto.fields = { pf.command, pf.arg1, pf.arg2, pf.data, pf.marker, pf.reply_to, pf.word,
                 pf.summary }

local f_urb_type = Field.new("usb.urb_type")
local f_urb_id = Field.new("usb.urb_id")
local f_interval = Field.new("usb.interval")
local f_usbpcap_header = Field.new("usb.usbpcap_header_len")
local f_irp_id = Field.new("usb.irp_id")
local f_irp_direction = Field.new("usb.irp_info.direction")
local f_stage = Field.new("usb.control_stage")
local f_bus = Field.new("usb.bus_id")
local f_address = Field.new("usb.device_address")
local f_vendor = Field.new("usb.idVendor")
local f_product = Field.new("usb.idProduct")
local f_request = Field.new("usbhid.setup.bRequest")
local f_report_type = Field.new("usbhid.setup.ReportType")

-- What the first pass found, by frame; and the state of each transfer and device it follows.
local results, transfers, devices = {}, {}, {}

function proto.init()
  results, transfers, devices = {}, {}, {}
end

local function le(bytes, offset, size)
  local value = 0
  for i = size - 1, 0, -1 do
    value = value * 256 + bytes:get_index(offset + i)
  end
  return value
end

-- Byte n of a word (Wireshark's Lua has no bit operators).
local function byte_of(word, n)
  return math.floor(word / 256 ^ n) % 256
end

local function version_text(word)
  return string.format("%d.%d.%d", byte_of(word, 2), byte_of(word, 1), byte_of(word, 0))
end

local function arguments_text(command, arg1, arg2)
  if command == 9 then
    return PORTS[arg1] or string.format("port %d", arg1)
  elseif command == 8 or command == 10 then
    return string.format("%s mask 0x%08X", PORTS[arg1] or string.format("port %d", arg1), arg2)
  elseif command == 6 then
    return string.format("image of %d bytes", arg1)
  elseif command == 11 then
    return arg2 == MODE_TEST and "test mode" or arg2 == MODE_WORKING and "working mode"
      or string.format("mode %d", arg2)
  end
  return ""
end

local function reply_text(command, word)
  if command == 1 then
    return string.format("0x%04X %s", word, DEVICE_CODES[word] or "(not the board)")
  elseif command == 2 or command == 7 then
    return version_text(word)
  elseif command == 9 then
    return string.format("0x%08X", word)
  elseif command == 12 then
    return string.format("0x%08X (%s)", word,
      math.floor(byte_of(word, 0) / STATE_TEST_SHIFT) % STATE_TEST_SPAN ~= 0 and "test mode"
        or "working mode")
  end
  return string.format("0x%08X", word)
end

local function value_of(field)
  local info = field()
  return info and info.value or nil
end

local function is_true(value)
  return value == true or value == 1 or value == 67 or value == "C"
end

-- The device this frame belongs to, and whether it may be the board.
local function device_of()
  local key = tostring(value_of(f_bus)) .. "." .. tostring(value_of(f_address))
  local device = devices[key]
  if not device then
    device = { framing = nil, command = nil, identify_tries = 0 }
    devices[key] = device
  end
  return key, device
end

local function on_command(device, data, frame)
  -- The image that CMD_BEGIN_UPDATE announced comes as data reports, whatever their first byte.
  if (device.upload_left or 0) > 0 then
    local carried = math.min(device.upload_left, data:len())
    device.upload_left = device.upload_left - carried
    results[frame] = { data = carried,
      summary = string.format("data report, %d bytes of the image (%d to come)", carried,
        device.upload_left) }
  elseif data:len() >= 10 and data:get_index(0) == COMMAND_MARKER then
    local command = data:get_index(1)
    local arg1, arg2 = le(data, 2, 4), le(data, 6, 4)
    -- A second identification in a row reads its reply without the marker.
    if command == 1 then
      device.identify_tries = device.command == 1 and device.identify_tries + 1 or 1
    end
    device.command, device.reply = command, ByteArray.new()
    if command == 6 then
      device.upload_left = arg1
    end
    local args = arguments_text(command, arg1, arg2)
    device.command_text = (COMMANDS[command] or string.format("command %d", command))
      .. (args ~= "" and " " .. args or "")
    results[frame] = { command = command, arg1 = arg1, arg2 = arg2,
      summary = device.command_text }
  else
    device.command = nil
    results[frame] = { data = data:len(),
      summary = string.format("data report, %d bytes", data:len()) }
  end
end

local function on_reply(device, data, frame)
  local command = device.command
  local size = command and REPLY_SIZES[command]
  local marked = data:len() >= 1 and data:get_index(0) == REPLY_MARKER
  if not size then
    results[frame] = { marker = marked, summary = "report read with no reply due" }
    return
  end
  local framing = device.framing
  if command == 1 then
    framing = device.identify_tries >= 2 and "plain" or "marked"
  end
  if framing == nil then
    framing = marked and "marked" or "plain"
  end
  if framing == "marked" and not marked then
    results[frame] = { marker = false, reply_to = command,
      summary = device.command_text .. ": no reply marker, read again" }
    return
  end
  local payload = framing == "marked" and data:subset(1, data:len() - 1) or data
  device.reply:append(payload)
  if device.reply:len() < size then
    results[frame] = { marker = marked, reply_to = command, summary = "reply, continued" }
    return
  end
  local word = le(device.reply, 0, size)
  if command == 1 and DEVICE_CODES[word] then
    device.framing = word == 0x5A0E and "marked" or "plain"
  end
  device.command = nil
  results[frame] = { marker = framing == "marked", reply_to = command, word = word,
    summary = device.command_text .. " → " .. reply_text(command, word) }
end

local function analyse(tvb, frame)
  local header
  local usbpcap = value_of(f_usbpcap_header)
  if usbpcap then
    header = usbpcap
  elseif f_urb_type() then
    header = f_interval() and 64 or 48
  else
    return
  end
  local key, device = device_of()
  local vendor, product = value_of(f_vendor), value_of(f_product)
  if vendor and product then
    device.ids = { vendor, product }
  end
  if device.ids and (device.ids[1] ~= BOARD_VENDOR or device.ids[2] ~= BOARD_PRODUCT) then
    return
  end
  local id = key .. "/" .. tostring(value_of(f_urb_id) or value_of(f_irp_id))
  local completion = usbpcap and is_true(value_of(f_irp_direction))
    or not usbpcap and is_true(value_of(f_urb_type))
  local data = tvb:len() > header and tvb:range(header):bytes() or ByteArray.new()
  local request = value_of(f_request)
  if not completion and request and value_of(f_report_type) == FEATURE_REPORT then
    transfers[id] = request
    if request == SET_REPORT then
      if usbpcap then
        data = data:len() > USBPCAP_SETUP_SIZE
          and data:subset(USBPCAP_SETUP_SIZE, data:len() - USBPCAP_SETUP_SIZE) or ByteArray.new()
      end
      if data:len() > 0 then
        on_command(device, data, frame)
      end
    end
  elseif not completion and usbpcap and value_of(f_stage) == USBPCAP_STAGE_DATA
      and transfers[id] == SET_REPORT then
    on_command(device, data, frame)
  elseif completion and transfers[id] == GET_REPORT and data:len() > 0 then
    on_reply(device, data, frame)
  end
end

function proto.dissector(tvb, pinfo, tree)
  if not pinfo.visited then
    analyse(tvb, pinfo.number)
  end
  local result = results[pinfo.number]
  if not result then
    return
  end
  local subtree = tree:add(proto, "TV7R45: " .. result.summary)
  if result.command then
    subtree:add(pf.command, result.command)
    subtree:add(pf.arg1, result.arg1)
    subtree:add(pf.arg2, result.arg2)
  end
  if result.data then
    subtree:add(pf.data, result.data)
  end
  if result.marker ~= nil then
    subtree:add(pf.marker, result.marker)
  end
  if result.reply_to then
    subtree:add(pf.reply_to, result.reply_to)
  end
  if result.word then
    subtree:add(pf.word, result.word)
  end
  subtree:add(pf.summary, result.summary)
  pinfo.cols.info:append("  " .. result.summary)
end

register_postdissector(proto)
