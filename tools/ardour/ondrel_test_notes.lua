ardour {
	["type"]    = "dsp",
	name        = "Ondrel Test Notes",
	category    = "Utility",
	license     = "MIT",
	description = [[A fixed bass line tied to the session position, so that exports of a session can be compared: every half second from the start, a quarter-second note, C1 and C2 in turn.]]
}

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 }, }
end

function dsp_run (_, _, n_samples)
	assert (type (midiout) == "table")
	if not Session:transport_rolling () then return end
	local period = math.floor (Session:nominal_sample_rate () / 2)
	local first = Session:transport_sample ()
	local cnt = 1
	for s = first, first + n_samples - 1 do
		local phase = s % period
		if phase == 0 or phase == period / 2 then
			local note = 36 + ((s // period) % 2) * 12
			midiout[cnt] = { time = s - first + 1, data = { phase == 0 and 0x90 or 0x80, note, 100 } }
			cnt = cnt + 1
		end
	end
end
