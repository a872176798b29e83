// Game.log-like lines for benchmarks: mostly noise of typical length, a few percent
// of every event kind the built-in rules know, one login line near the start.
// Deterministic for a given seed, so runs compare like with like.

const HANDLE = 'Kestrel_Vos';
const START_MS = Date.UTC(2026, 5, 14, 19, 0, 0, 0);
const VEHICLES = ['DRAK_Corsair', 'KRIG_L22_AlphaWolf', 'AEGS_Gladius', 'RSI_Aurora_MR', 'ANVL_Carrack', 'MISC_Freelancer_MAX'];
const POINTS = ['Stanton1_Hurston', 'Stanton2_Crusader', 'Stanton3_ArcCorp', 'Stanton4_Microtech', 'Stanton1_L1', 'Stanton2b_Daymar'];
const JURISDICTIONS = ['Hurston Dynamics', 'Crusader Industries', 'ArcCorp', 'microTech', 'Stanton System'];
const CONTAINERS = ['Stanton1_Lorville', 'Stanton2_Orison', 'Stanton3_Area18', 'Stanton4_NewBabbage', 'Stanton2b_Daymar'];
const ITEMS = ['behr_rifle_ballistic_01', 'wpn_ksar_pistol_energy_01', 'crlf_medpen_01', 'ammo_box_small', 'armor_heavy_helmet_01'];

// Small fast PRNG (mulberry32): the generator must not depend on Math.random.
function makeRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const entity = (vehicle, n) => `| ${vehicle}_${2011946211357 + n}[${2011946211357 + n}] |`;

const EVENT_LINES = [
  (pick, n) => `[Notice] <Player Selected Quantum Target - Local> CSCPlayerPilotComponent::OnQuantumTargetSelected | Player has selected point ${pick(POINTS)} as their destination ${entity(pick(VEHICLES), n)} [Team_CGP4][Quantum]`,
  (pick, n) => `[Notice] <Player Requested Fuel to Quantum Target - Server Routing> fuel calculation to destination ${pick(POINTS)} requested ${entity(pick(VEHICLES), n)} [Team_CGP4][Quantum]`,
  (pick, n) => `[Notice] <CSCItemNavigation::CalculateRoute> Route to ${pick(POINTS)} computed ${entity(pick(VEHICLES), n)} [Team_CGP4][Quantum]`,
  (pick, n) => `[Notice] <Quantum Drive Arrived - Arrived at Final Destination> CSCQuantumDrive::OnArrived ${entity(pick(VEHICLES), n)} [Team_CGP4][Quantum]`,
  (pick) => `[Notice] <SHUDEvent_OnNotification> Added notification "Entered ${pick(JURISDICTIONS)} Jurisdiction: " [17] to queue. New queue size: 1 [Team_CoreGameplayFeatures][UI]`,
  (pick) => `[Notice] <StatObjLoad> ObjectContainer streaming cells: ${pick([1, 4, 12, 37])} [zone: 0x1f2a] name: OOC_${pick(CONTAINERS)} [Team_Engine][Streaming]`,
  () => `[Notice] <[Spawn Flow] CSCPlayerSpawnComponent::OnClientSpawned] Spawned! [Team_CoreGameplayFeatures][Spawn]`,
  () => `[Notice] <[ActorState] Dead> [ACTOR STATE][SSCActorStateCVars::LogActorState] Actor '${HANDLE}' [200000000012345] ejected from zone 'Hurston' [Team_CoreGameplayFeatures][Actor]`,
  (pick) => `[Notice] <Channel Disconnected> cause=${pick([30010, 30018, 30000, 11])} reason="connection lost" [Team_Network][Network]`,
  (pick, n) => `[Notice] <RequestInventoryOperation> Type[${pick(['Store', 'Move'])}] Request[${n}] ItemClass[${pick(ITEMS)}] ItemGEID[2000000${n}] StoredEntity[Locker_Lorville_04] [Team_CoreGameplayFeatures][Inventory]`,
  (pick) => `[Notice] <SHUDEvent_OnNotification> Added notification "${pick(['Neuer Auftrag', 'Abgeschlossen'])}: ${pick(CONTAINERS)} aufsuchen: " [12] to queue. [Team_CoreGameplayFeatures][Missions]`,
];

const NOISE_LINES = [
  (pick, n) => `[Notice] <Vehicle Control Flow> CVehicleMovementBase::SetDriver: Local client node [200000000012345] releasing control token for '${pick(VEHICLES)}_${2011946211357 + n}' [Team_VehicleFeatures][Vehicle]`,
  (pick, n) => `[Trace] <ContextEstablisherTaskFinished> establisher="CReplicationModel" message="CET completed" taskname="StreamingLevelComplete" state=eCVS_InGame(${n % 30}) status="Finished" runningTime=0.${n % 9000} numRuns=1 map="megamap" gamerules="SC_Default" sessionId="c5e1a7f4-2b0d-4d6e-9a51-${n}" [Team_Network][Network][Replication][Loading][Persistence]`,
  (pick, n) => `[Notice] <StatObjLoad> ObjectContainer streaming cells: 0 [zone: 0x${(n % 65536).toString(16)}] name: OOC_${pick(CONTAINERS)} [Team_Engine][Streaming]`,
  (pick, n) => `[Warning] <Physics> Entity ${pick(VEHICLES)}_${n} has invalid inertia tensor, using default [Team_Physics][Physics]`,
  (pick, n) => `[Notice] <RequestLocationInventory> Player[${HANDLE}] requested inventory for Location[${pick(CONTAINERS)}] Request[${n}] [Team_CoreGameplayFeatures][Inventory]`,
  (pick, n) => `[Notice] <InvalidateAllPersistentStreamingEntity> Invalidating ${n % 400} entities in zone ${pick(POINTS)} for shard pub_euw1b_${n % 97} [Team_Engine][Streaming]`,
  () => `Loading screen for SC_Frontend : SC_Frontend_Loadscreen closed after 0.21 seconds`,
  (pick, n) => `[Notice] <CEntityComponentInstancedInterior::OnEntityLeaveZone> [InstancedInterior] OnEntityLeaveZone - InstancedInterior [${pick(CONTAINERS)}_Hangar_${n % 12}] [${n}] -> Entity [Door_Hangar_${n % 40}] [${n + 7}] [Team_CoreGameplayFeatures][Cargo]`,
];

// Share of lines that are game events; the rest is noise.
const EVENT_SHARE = 0.03;

export function generateGameLog(lineCount, { seed = 42 } = {}) {
  const random = makeRandom(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const lines = ['Log started on Sun Jun 14 19:00:00 2026'];
  let ms = START_MS;
  const stamp = () => '<' + new Date((ms += 1 + Math.floor(random() * 40))).toISOString() + '> ';
  lines.push(`${stamp()}[Notice] <Legacy login response> [CIG-net] User Login Success - Handle[${HANDLE}] - Time[3627831] [Team_GameServices][Login]`);
  for (let n = lines.length; n < lineCount; n += 1) {
    const templates = random() < EVENT_SHARE ? EVENT_LINES : NOISE_LINES;
    lines.push(stamp() + pick(templates)(pick, n));
  }
  return lines.slice(0, lineCount);
}
